// Starts the plain threads of the scan's pools and lookups. A seam, so tests can count
// the threads a pool starts and make a start fail.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <thread>

namespace zantry {

class ThreadLauncher {
 public:
  virtual ~ThreadLauncher() = default;
  // A running thread (no name, default stack), or why it could not be started.
  [[nodiscard]] virtual std::expected<std::thread, std::string> start(std::function<void()> body) const = 0;
};

// The real one: std::thread, whose start failure becomes the error text.
class SystemThreadLauncher final : public ThreadLauncher {
 public:
  [[nodiscard]] std::expected<std::thread, std::string> start(std::function<void()> body) const override;
};

// A process-wide SystemThreadLauncher.
const ThreadLauncher& system_thread_launcher();

}  // namespace zantry
