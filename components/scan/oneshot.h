// A one-shot hand-over of one value from a sending thread to a waiting one.
//
// The receiver waits with a time-out; once it has gone (returned or been destroyed),
// a send fails without effect. The sender may be dropped without sending, which ends
// the wait early with nothing. Each side belongs to one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zantry {

namespace oneshot_detail {
template <typename T>
struct State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_done = false;
  bool receiver_gone = false;
};
}  // namespace oneshot_detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<oneshot_detail::State<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) = delete;
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { finish(std::nullopt); }

  // False when the receiver has gone or a value was sent already.
  bool send(T value) { return finish(std::move(value)); }

 private:
  bool finish(std::optional<T> value) {
    if (!state_) return false;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mu);
      if (!state_->sender_done && !state_->receiver_gone) {
        state_->value = std::move(value);
        delivered = state_->value.has_value();
      }
      state_->sender_done = true;
    }
    state_->cv.notify_all();
    state_.reset();
    return delivered;
  }

  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<oneshot_detail::State<T>> s) : state_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { leave(); }

  // The value sent within `timeout`; nothing on time-out or when the sender went
  // without sending. The receiver is gone afterwards.
  std::optional<T> wait_for(std::chrono::milliseconds timeout) {
    if (!state_) return std::nullopt;
    std::optional<T> out;
    {
      std::unique_lock lock(state_->mu);
      state_->cv.wait_for(lock, timeout, [&] { return state_->sender_done; });
      out = std::move(state_->value);
      state_->receiver_gone = true;
    }
    state_.reset();
    return out;
  }

 private:
  void leave() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
  }

  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<oneshot_detail::State<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace zantry
