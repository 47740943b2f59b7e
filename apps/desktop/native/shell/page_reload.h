// When the window loads its page again after the page's web process ended (killed, out
// of memory, a crash). The page holds no state of its own: it reads everything from the
// native side, so loading it again loses nothing. A page whose process dies again soon
// after a reload is loaded again only after a pause, so a page that crashes at once
// cannot keep the machine busy; the pause starts short, so that a single second death
// leaves the window frozen only briefly, and grows while the deaths go on.
//
// GTK thread only; the shell holds one for its window.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zantry::shell {

class PageReloads final {
 public:
  using Clock = std::chrono::steady_clock;

  // A process that ends less than this after a reload ends soon; a page that lives this
  // long starts the pause afresh.
  static constexpr std::chrono::seconds kSoon{10};
  static constexpr std::chrono::seconds kFirstPause{1};
  static constexpr std::chrono::seconds kLongestPause{10};

  // The page's process ended at `now`: how long to wait before loading the page again.
  // Zero at the first end, and when the last reload was kSoon or more before `now`;
  // otherwise kFirstPause, or twice the last pause, at most kLongestPause.
  [[nodiscard]] Clock::duration ended(Clock::time_point now);
  // The page was loaded again at `now`.
  void reloaded(Clock::time_point now) { last_reload_ = now; }

 private:
  std::optional<Clock::time_point> last_reload_;
  Clock::duration pause_ = Clock::duration::zero();  // the last end's
};

// The line the shell writes to standard error when the page's process ends: the reason
// (as WebKit gives it: "crashed", "exceeded its memory limit", ...) and when the page
// comes back.
[[nodiscard]] std::string page_ended_line(std::string_view reason, PageReloads::Clock::duration delay);

// A load of the window's page finished: whether it takes down the notice over the dead
// page. Only a load after the reload does: while a reload is still due, the load that
// finished is the dead page's own (or one the reload replaces), and the notice stays.
[[nodiscard]] bool notice_goes_at_finished_load(bool notice_shown, bool reload_due);

// What the window shows over the dead page while its reload waits `left` more: the whole
// seconds, rounded up, or "now" once nothing is left to wait (the page is loading); it
// names the DHCP service only while that runs.
[[nodiscard]] std::string reload_notice(PageReloads::Clock::duration left, bool dhcp_running);

}  // namespace zantry::shell
