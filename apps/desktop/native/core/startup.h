// Start-up of the application core: the state built from the defaults and the machine's
// interfaces, the first fail-safe check, and the interface watcher. The program's main
// and the tests call the same functions; the window and the command bridge come after.
//
// begin_app leaves the first check (with the probe, up to kFailsafeProbeTimeout beyond
// the route and OS checks) running on a thread of its own that holds `inner` until the
// check is stored, so the caller can build the window meanwhile; start_app also waits
// for it. Either leaves the watcher running, keeping a reference to the state and a copy
// of the seams for ever.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "common/catch_and_log.h"

namespace zantry {

// The end of the first check: thread-safe; the check's thread finishes it once. `Mutex`
// is std::mutex but for the tests, which stop a thread between two of its steps.
template <typename Mutex>
class BasicFirstCheck {
 public:
  // Calls `then` once the check has stored its outcome and let go of `inner`: at once on
  // the calling thread when that has happened, otherwise on the check's thread (so
  // `then` must be quick and may lock `inner`). One `then` at most.
  void when_done(std::function<void()> then) {
    {
      std::lock_guard lock(mutex_);
      if (!done_) {
        then_ = std::move(then);
        return;
      }
    }
    then();
  }
  // The check's thread, once: runs `then`, or lets a later one run at once. Done and the
  // callback taken are one step, so a `then` given meanwhile is either taken or run.
  void finish() {
    std::function<void()> then;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      then.swap(then_);
    }
    if (!then) return;
    catch_and_log("[startup] after the first check", then);
  }

 private:
  Mutex mutex_;
  bool done_ = false;
  std::function<void()> then_;
};

using FirstCheck = BasicFirstCheck<std::mutex>;

struct StartingApp {
  std::shared_ptr<AppState> state;
  std::shared_ptr<FirstCheck> first_check;
};

// Builds the state: the start-up pool (a server refusal of it is ignored: the server
// keeps its default pool until the next change or start), the saved profiles (a file
// that is there but cannot be read is left untouched, named with its reason in one line
// on standard error, and every change to the store is refused; no data folder: a store
// in memory), the share manager following the pool;
// starts the first fail-safe check on its own thread and returns once that thread holds
// `inner`, so every later holder waits for the check; then starts the watcher thread.
// Both threads are released. The only failure is a thread that cannot start (or no
// memory for the threads' copy of the seams): "failed to spawn thread"; a check that
// has started runs on to its end.
[[nodiscard]] std::expected<StartingApp, std::string> begin_app(const CoreSeams& seams);

// begin_app, then waits for the first check to end.
[[nodiscard]] std::expected<std::shared_ptr<AppState>, std::string> start_app(const CoreSeams& seams);

}  // namespace zantry
