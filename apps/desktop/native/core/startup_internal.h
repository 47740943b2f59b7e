// The first check's end and the interface watcher's tick, reached from outside only by
// the tests; threads as in startup.h.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "apps/desktop/native/core/startup.h"
#include "common/catch_and_log.h"

namespace zantry {

// FirstCheck as the check's thread finishes it. `Mutex` is std::mutex but for the tests,
// which stop a thread between two of its steps.
template <typename Mutex>
class BasicFirstCheck final : public FirstCheck {
 public:
  void when_done(std::function<void()> then) override {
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

// One refresh of the interface list and the default-route interface: both read with no
// lock held, then swapped in under `inner`, whatever they are. Compares and triggers
// nothing.
void interface_watcher_tick(AppState& state, const CoreSeams& seams);

}  // namespace zantry
