/*
 * Tests PageReloads, which picks the pause before loading again a page whose web process ended,
 * and the texts shown meanwhile. reloaded() records when the page was loaded again, and ended()
 * takes the time of an end and returns the pause, which depends on how long the page lived since
 * the last reload and on the pauses before it. Further tests cover the log line, when the notice
 * comes down and the notice's countdown text.
 */
#include "apps/desktop/native/shell/page_reload.h"

#include <gtest/gtest.h>

namespace zantry::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageReloads::Clock;

// Whole milliseconds, for the failure messages.
long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

TEST(PageReloads, TheFirstEndReloadsAtOnce) {
  PageReloads reloads;
  // With no reload recorded there is no pause.
  EXPECT_EQ(reloads.ended(Clock::now()), Clock::duration::zero());
}

TEST(PageReloads, AnEndWithinTenSecondsOfAReloadWaitsASecond) {
  const Clock::time_point reload = Clock::now();
  struct Case {
    Clock::duration after_reload;
    Clock::duration delay;
  };
  // The window is half-open: 9999 ms after a reload still waits 1 s, and exactly 10 s does not
  // wait.
  const Case cases[] = {
      {0s, 1s}, {1ms, 1s}, {9999ms, 1s}, {10s, 0s}, {10001ms, 0s}, {1h, 0s},
  };
  for (const auto& c : cases) {
    PageReloads reloads;
    reloads.reloaded(reload);
    EXPECT_EQ(reloads.ended(reload + c.after_reload), c.delay) << ms(c.after_reload) << " ms after";
  }
}

TEST(PageReloads, ThePauseDoublesWhileThePageDiesSoonToTenSecondsAndALifeOfTenSecondsResetsIt) {
  // One page, reloaded after each end once its pause is over: each row an end, that long
  // after the reload before it, and the pause it gets.
  struct Step {
    Clock::duration after_reload;
    Clock::duration delay;
  };
  // Traced: ends at 0 s, 9999 ms, 1 ms and 5 s give 1, 2, 4 and 8 s; the next would be 16 but is
  // held to 10 s; a life of 10 s gives 0 and starts the doubling again from 1 s; a life over 10 s,
  // as in 10001 ms or 1 h, also gives 0.
  const Step steps[] = {
      {0s, 1s},  {9999ms, 2s}, {1ms, 4s}, {5s, 8s},      {0s, 10s}, {9999ms, 10s},
      {10s, 0s}, {0s, 1s},     {2s, 2s},  {10001ms, 0s}, {1h, 0s},  {9s, 1s},
  };
  PageReloads reloads;
  Clock::time_point at = Clock::now();
  ASSERT_EQ(reloads.ended(at), Clock::duration::zero());
  reloads.reloaded(at);
  int row = 0;
  for (const auto& step : steps) {
    at += step.after_reload;
    const Clock::duration delay = reloads.ended(at);
    EXPECT_EQ(delay, step.delay) << "row " << row << ": " << ms(step.after_reload) << " ms after the reload";
    // The reload comes only after the pause, so each row's time counts from the end plus its
    // pause.
    at += delay;
    reloads.reloaded(at);
    ++row;
  }
}

TEST(PageReloads, OnlyTheLastReloadCounts) {
  const Clock::time_point start = Clock::now();
  PageReloads reloads;
  reloads.reloaded(start);
  // The second reload replaces the first: 35 s is 5 s after it and waits 1 s, while 40 s is 10 s
  // after it and does not wait.
  reloads.reloaded(start + 30s);
  EXPECT_EQ(reloads.ended(start + 35s), 1s);
  EXPECT_EQ(reloads.ended(start + 40s), Clock::duration::zero());
}

TEST(PageReloads, TheLineSaysWhyAndWhenThePageComesBack) {
  // With no pause the line leaves out the "in N s" part.
  EXPECT_EQ(page_ended_line("crashed", 0s),
            "[shell] the page's web process crashed; loading the page again\n");
  EXPECT_EQ(page_ended_line("crashed", 1s),
            "[shell] the page's web process crashed; loading the page again in 1 s\n");
  EXPECT_EQ(page_ended_line("exceeded its memory limit", 10s),
            "[shell] the page's web process exceeded its memory limit; loading the page again in 10 s\n");
}

// The page's process ended: the notice shows until the page loaded again has finished
// loading. A load that finishes before the reload (the dead page's own) leaves it up.
TEST(PageReloads, OnlyALoadAfterTheReloadTakesTheNoticeDown) {
  const struct {
    const char* load;
    bool notice_shown;
    bool reload_due;
    bool goes;
  } cases[] = {
      {"the dead page's own, the reload still due", true, true, false},
      {"the page loaded again", true, false, true},
      {"a load with no notice up", false, false, false},
      {"a load with no notice up and a reload due", false, true, false},
  };
  for (const auto& c : cases) {
    // The notice comes down only when it is shown and no reload is still due.
    EXPECT_EQ(notice_goes_at_finished_load(c.notice_shown, c.reload_due), c.goes) << c.load;
  }
}

TEST(PageReloads, TheNoticeCountsTheWholeSecondsLeftUpThenSaysNow) {
  using namespace std::chrono_literals;
  // The time left is rounded up to whole seconds, so 1 s plus 1 ms shows 2 s and 1 ms shows 1 s;
  // zero or a negative value says "now".
  const struct {
    Clock::duration left;
    bool dhcp_running;
    const char* text;
  } cases[] = {
      {10s, true, "The window stopped. It reloads in 10 s; the DHCP service keeps running."},
      {1s + 1ms, true, "The window stopped. It reloads in 2 s; the DHCP service keeps running."},
      {1s, true, "The window stopped. It reloads in 1 s; the DHCP service keeps running."},
      {1ms, true, "The window stopped. It reloads in 1 s; the DHCP service keeps running."},
      {0s, true, "The window stopped. It reloads now; the DHCP service keeps running."},
      {-3s, true, "The window stopped. It reloads now; the DHCP service keeps running."},
      // A service that does not run is not named.
      {10s, false, "The window stopped. It reloads in 10 s."},
      {1ms, false, "The window stopped. It reloads in 1 s."},
      {0s, false, "The window stopped. It reloads now."},
      {-3s, false, "The window stopped. It reloads now."},
  };
  for (const auto& c : cases) {
    // Prints the time left in milliseconds and the running flag for a failing row.
    EXPECT_EQ(reload_notice(c.left, c.dhcp_running), c.text)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.left).count() << " ms, running "
        << c.dhcp_running;
  }
}

}  // namespace
}  // namespace zantry::shell
