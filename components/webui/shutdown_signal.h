// The one-shot link between a status server's handle and its serve task.
//
// The sender fires once: by send() or by being destroyed without sending. Either way
// the receiver's callback runs once, on the thread that fired; firing never blocks on
// the server. A receiver armed after the sender fired runs its callback at once.
// Both ends may be used from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace zantry {

namespace shutdown_detail {
struct State {
  std::mutex mu;
  bool fired = false;
  std::function<void()> on_fire;
};
}  // namespace shutdown_detail

class ShutdownSender {
 public:
  explicit ShutdownSender(std::shared_ptr<shutdown_detail::State> s) : state_(std::move(s)) {}
  ShutdownSender(ShutdownSender&&) noexcept = default;
  ShutdownSender& operator=(ShutdownSender&& other) noexcept {
    if (this != &other) {
      send();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ShutdownSender(const ShutdownSender&) = delete;
  ShutdownSender& operator=(const ShutdownSender&) = delete;
  ~ShutdownSender() { send(); }

  // Sends the unit value; a second call does nothing. Whether anyone listens is ignored.
  void send() {
    if (!state_) return;
    std::function<void()> callback;
    {
      std::lock_guard lock(state_->mu);
      state_->fired = true;
      callback = std::move(state_->on_fire);
      state_->on_fire = nullptr;
    }
    state_.reset();
    if (callback) callback();
  }

 private:
  std::shared_ptr<shutdown_detail::State> state_;
};

class ShutdownReceiver {
 public:
  explicit ShutdownReceiver(std::shared_ptr<shutdown_detail::State> s) : state_(std::move(s)) {}

  // Completes with `callback` on a value or on the sender's destruction, whichever
  // comes first; only the last callback armed is kept.
  void arm(std::function<void()> callback) {
    {
      std::lock_guard lock(state_->mu);
      if (!state_->fired) {
        state_->on_fire = std::move(callback);
        return;
      }
    }
    callback();
  }

 private:
  std::shared_ptr<shutdown_detail::State> state_;
};

inline std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_channel() {
  auto state = std::make_shared<shutdown_detail::State>();
  return {ShutdownSender(state), ShutdownReceiver(state)};
}

}  // namespace zantry
