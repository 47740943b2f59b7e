#include "common/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace zantry {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, errnum);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace zantry
