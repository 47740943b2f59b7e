#include "apps/desktop/native/shell/page_reload.h"

#include <gtest/gtest.h>

namespace zantry::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageReloads::Clock;

TEST(PageReloads, TheFirstEndReloadsAtOnce) {
  PageReloads reloads;
  EXPECT_EQ(reloads.delay(Clock::now()), Clock::duration::zero());
}

TEST(PageReloads, AnEndWithinTenSecondsOfAReloadWaitsTenSeconds) {
  const Clock::time_point reload = Clock::now();
  struct Case {
    Clock::duration after_reload;
    Clock::duration delay;
  };
  const Case cases[] = {
      {0s, 10s}, {1ms, 10s}, {9999ms, 10s}, {10s, 0s}, {10001ms, 0s}, {1h, 0s},
  };
  for (const auto& c : cases) {
    PageReloads reloads;
    reloads.reloaded(reload);
    EXPECT_EQ(reloads.delay(reload + c.after_reload), c.delay)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.after_reload).count() << " ms after";
  }
}

TEST(PageReloads, OnlyTheLastReloadCounts) {
  const Clock::time_point start = Clock::now();
  PageReloads reloads;
  reloads.reloaded(start);
  reloads.reloaded(start + 30s);
  EXPECT_EQ(reloads.delay(start + 35s), PageReloads::kPause);
  EXPECT_EQ(reloads.delay(start + 40s), Clock::duration::zero());
}

TEST(PageReloads, TheLineSaysWhyAndWhenThePageComesBack) {
  EXPECT_EQ(page_ended_line("crashed", 0s),
            "[shell] the page's web process crashed; loading the page again\n");
  EXPECT_EQ(page_ended_line("exceeded its memory limit", 10s),
            "[shell] the page's web process exceeded its memory limit; loading the page again in 10 s\n");
}

}  // namespace
}  // namespace zantry::shell
