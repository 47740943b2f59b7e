// Values that another thread hands over, read back in their order by the test.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace zantry::testing {

template <typename T>
class Gathered {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> taken() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

}  // namespace zantry::testing
