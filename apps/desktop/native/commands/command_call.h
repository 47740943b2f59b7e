// One native command call as the shell's bridge delivers it, independent of the
// transport: the name, the argument payload and a responder for exactly one outcome.
// The shell and the tests build calls the same way and hand them to the dispatcher.
#pragma once

#include <functional>
#include <string>

namespace zantry {

// A command's one outcome. On success `value` is the answer as compact JSON text; on
// failure it is the error text itself (plain, not JSON-quoted), which the page shows.
struct CommandOutcome {
  bool ok = false;
  std::string value;

  static CommandOutcome success(std::string json) { return {true, std::move(json)}; }
  static CommandOutcome failure(std::string text) { return {false, std::move(text)}; }
};

// Called exactly once per accepted call, from the thread that finished it (the command
// thread for commands run at once, a task-pool thread for tasks).
using CommandResponder = std::function<void(CommandOutcome)>;

struct CommandCall {
  std::string name;  // compared byte for byte, as sent
  // The argument object as the page sent it (JSON text), unless `bytes_payload` says the
  // bridge delivered raw bytes, which no command accepts as arguments.
  std::string payload = "{}";
  bool bytes_payload = false;
  CommandResponder respond;
};

// Where the three slow commands run: pools the dispatcher's owner provides. Neither
// call may run the job on the caller's thread before returning.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void post(std::function<void()> job) = 0;
  // A job that waits long on the network (a scan, an update check), kept off the
  // workers of post() so it cannot hold up the other tasks; the same pool by default.
  virtual void post_blocking(std::function<void()> job) { post(std::move(job)); }
};

}  // namespace zantry
