#include "apps/desktop/native/shell/page_reload.h"

#include <fmt/format.h>

namespace zantry::shell {

PageReloads::Clock::duration PageReloads::delay(Clock::time_point now) const {
  if (last_reload_ && now - *last_reload_ < kPause) return kPause;
  return Clock::duration::zero();
}

std::string page_ended_line(std::string_view reason, PageReloads::Clock::duration delay) {
  if (delay <= PageReloads::Clock::duration::zero()) {
    return fmt::format("[shell] the page's web process {}; loading the page again\n", reason);
  }
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
  return fmt::format("[shell] the page's web process {}; loading the page again in {} s\n", reason, seconds);
}

}  // namespace zantry::shell
