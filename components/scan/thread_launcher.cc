#include "components/scan/thread_launcher.h"

#include <new>
#include <system_error>

namespace zantry {

std::expected<std::thread, std::string> SystemThreadLauncher::start(std::function<void()> body) const {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start a scan thread: ") + e.what());
  } catch (const std::bad_alloc&) {
    // Anything escaping here would unwind past joinable workers and end the process.
    return std::unexpected(std::string("cannot start a scan thread: out of memory"));
  }
}

const ThreadLauncher& system_thread_launcher() {
  static const SystemThreadLauncher launcher;
  return launcher;
}

}  // namespace zantry
