// Jobs run in posting order on worker threads of their own. With one worker this is the
// command thread (synchronous commands one at a time, in arrival order, off the GTK
// thread); with a few it is the task pool of the slow commands.
//
// post() may be called from any thread. Workers are detached and keep the queue's shared
// state alive, so a queue may go away while a job runs; the program's queues live for
// the whole process. A job that throws is caught and dropped; the worker goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/native/commands/command_call.h"

namespace zantry::shell {

class WorkQueue final : public TaskRunner {
 public:
  // Starts `workers` threads; throws std::system_error when a thread cannot start.
  explicit WorkQueue(std::size_t workers);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  // Workers finish their current job and drop the rest.
  ~WorkQueue() override;

  void post(std::function<void()> job) override;

  struct State;  // shared with the workers

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zantry::shell
