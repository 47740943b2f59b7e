// Start-up of the application core: the state built from the defaults and the machine's
// interfaces, the first fail-safe check, and the interface watcher. The program's main
// and the tests call the same functions; the window and the command bridge come after.
//
// begin_app leaves the first check (with the probe, up to kFailsafeProbeTimeout beyond
// the route and OS checks) running on a thread of its own that holds `inner` until the
// check is stored, so the caller can build the window meanwhile; start_app also waits
// for it. Unlike the jobs that listen off the lock (cable_listen.h), the first check
// listens holding `inner` by design: every later holder (the page's first command, the
// watcher's first tick) must wait for its outcome, so there is nothing to ask afterwards. Either leaves the
// watcher running, keeping a reference to the state and a copy of the seams for ever.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

// The end of the first check, for whoever must wait for it (the window): thread-safe.
class FirstCheck {
 public:
  virtual ~FirstCheck() = default;
  // Calls `then` once the check has stored its outcome and let go of `inner`: at once on
  // the calling thread when that has happened, otherwise on the check's thread (so
  // `then` must be quick and may lock `inner`). One `then` at most.
  virtual void when_done(std::function<void()> then) = 0;
};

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
