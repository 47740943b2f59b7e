/*
 * Computes the reload pause as a backoff that doubles, and formats the standard-error line and the
 * notice shown over the dead page.
 */
#include "apps/desktop/native/shell/page_reload.h"

#include <algorithm>

#include <fmt/format.h>

namespace zantry::shell {

PageReloads::Clock::duration PageReloads::ended(Clock::time_point now) {
  // If the page dies 2 s after each reload, the pauses are 1, 2, 4 and 8 s, then stay at 10 s. A
  // death 10 s or more after the last reload, or with no reload yet, gives zero.
  if (!last_reload_ || now - *last_reload_ >= kSoon) {
    pause_ = Clock::duration::zero();
  } else if (pause_ == Clock::duration::zero()) {
    pause_ = kFirstPause;
  } else {
    pause_ = std::min<Clock::duration>(pause_ * 2, kLongestPause);
  }
  return pause_;
}

std::string page_ended_line(std::string_view reason, PageReloads::Clock::duration delay) {
  if (delay <= PageReloads::Clock::duration::zero()) {
    return fmt::format("[shell] the page's web process {}; loading the page again\n", reason);
  }
  // The seconds are rounded up, so a 1.2 s delay reads "2 s", and a wait that is left never shows
  // as "0 s".
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
  return fmt::format("[shell] the page's web process {}; loading the page again in {} s\n", reason, seconds);
}

bool notice_goes_at_finished_load(bool notice_shown, bool reload_due) { return notice_shown && !reload_due; }

std::string reload_notice(PageReloads::Clock::duration left, bool dhcp_running) {
  // The dhcp_running flag only changes how the sentence ends, not the countdown.
  const std::string_view end = dhcp_running ? "; the DHCP service keeps running." : ".";
  if (left <= PageReloads::Clock::duration::zero())
    return fmt::format("The window stopped. It reloads now{}", end);
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  return fmt::format("The window stopped. It reloads in {} s{}", seconds, end);
}

}  // namespace zantry::shell
