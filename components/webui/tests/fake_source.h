// A FieldStatusSource with a record the test sets, counting its calls; it can be held
// (calls wait until released), like a source waiting for the application's state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "components/webui/field_status.h"

namespace zantry::testing {

class FakeSource final : public FieldStatusSource {
 public:
  FieldStatus collect_field_status() override {
    std::unique_lock lock(mu_);
    ++calls_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    return status_;
  }

  void set(FieldStatus status) {
    std::lock_guard lock(mu_);
    status_ = std::move(status);
  }
  int calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Waits until the source has been called `n` times in all.
  bool wait_calls(int n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return calls_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  FieldStatus status_;
  int calls_ = 0;
  bool held_ = false;
};

}  // namespace zantry::testing
