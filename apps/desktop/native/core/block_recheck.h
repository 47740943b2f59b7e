// The one turn for re-checking a block that the probe found. That re-check listens the
// serving probe's whole time-out on a thread of its own (a poll or a status-page request
// starts it), so one that comes while it listens must neither wait for it nor start another.
//
// Thread-safe. begin() and end() may be called with `inner` held (the lock order is
// `inner` first); wait_until_idle() must not be, since the re-check takes `inner` to
// store its outcome before it ends.
#pragma once

#include <condition_variable>
#include <mutex>

namespace zantry {

class BlockRecheck {
 public:
  // Takes the turn; false while a re-check holds it.
  [[nodiscard]] bool begin() {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    running_ = true;
    return true;
  }
  // Gives the turn back, whatever the re-check came to.
  void end() noexcept {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    idle_.notify_all();
  }
  // Returns once no re-check holds the turn.
  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !running_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;
};

}  // namespace zantry
