// A value that is reached only through a held lock: a FifoMutex (below), handing the
// lock over in arrival order and not recursive, beside the value it guards. A holder that
// leaves by an exception releases the lock, and the next holder locks normally (there is
// no poisoned state).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace zantry {

// Hands the lock over in arrival order. A plain mutex lets threads that are already
// running win it again and again, so a command could wait behind a stream of status
// requests on a busy machine; here it waits for those ahead of it only.
class FifoMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return now_serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++now_serving_;
    }
    turn_.notify_all();
  }
  // Takes the lock only when nobody holds it or waits for it.
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (next_ticket_ != now_serving_) return false;
    ++next_ticket_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
};

template <typename T>
class Guarded {
 public:
  // The lock and access to the value; may be released and taken again, so a holder can
  // let go around slow work.
  class Lock {
   public:
    explicit Lock(Guarded& owner) : lock_(owner.mutex_), value_(&owner.value_) {}

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

    void unlock() { lock_.unlock(); }
    void relock() { lock_.lock(); }

   private:
    friend class Guarded;
    Lock(Guarded& owner, std::try_to_lock_t) : lock_(owner.mutex_, std::try_to_lock), value_(&owner.value_) {}

    std::unique_lock<FifoMutex> lock_;
    T* value_;
  };

  template <typename... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded() = default;
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Lock lock() { return Lock(*this); }
  // The lock at once, or nothing while another holds it or waits for it: for a reader
  // that must never wait.
  [[nodiscard]] std::optional<Lock> try_lock() {
    Lock lock(*this, std::try_to_lock);
    if (!lock.lock_.owns_lock()) return std::nullopt;
    return lock;
  }

 private:
  FifoMutex mutex_;
  T value_;
};

}  // namespace zantry
