// A value that is reached only through a held lock: a plain, non-recursive mutex beside
// the value it guards. A holder that leaves by an exception releases the lock, and the
// next holder locks normally (there is no poisoned state).
#pragma once

#include <mutex>
#include <utility>

namespace zantry {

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
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <typename... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded() = default;
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace zantry
