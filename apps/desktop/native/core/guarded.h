// A value that is reached only through a held lock: a FifoMutex (below), handing the
// lock over in arrival order and not recursive, beside the value it guards. A holder that
// leaves by an exception releases the lock, and the next holder locks normally (there is
// no poisoned state).
#pragma once

#include <chrono>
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
class Guarded;
// Defined in guarded_internal.h, for the tests.
template <typename T>
std::optional<typename Guarded<T>::Lock> try_lock_guarded(Guarded<T>& guarded);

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
    // Lets go until `signal` is notified with `done()` true, or `limit` has passed, then
    // holds the lock again; gives `done()`.
    template <typename Rep, typename Period, typename Done>
    bool wait_for(std::condition_variable_any& signal, std::chrono::duration<Rep, Period> limit, Done done) {
      return signal.wait_for(lock_, limit, std::move(done));
    }

   private:
    friend std::optional<Lock> try_lock_guarded<T>(Guarded&);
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

 private:
  FifoMutex mutex_;
  T value_;
};

}  // namespace zantry
