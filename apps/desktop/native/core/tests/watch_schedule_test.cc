// When the serving watch probes: the schedule stepped over a simulated clock, as the
// watch's thread steps it (it waits until the next thing is due or the server reports a
// carrier-up), so no test waits in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

#include "apps/desktop/native/core/watch_schedule.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Kind = WatchSchedule::Wake::Kind;

const WatchSchedule::Time kChecked = WatchSchedule::Time(1000h);  // when Start's check began

struct Probe {
  milliseconds at;  // after Start's check began
  Kind kind;
  bool operator==(const Probe&) const = default;
};

void PrintTo(const Probe& p, std::ostream* os) {
  *os << (p.kind == Kind::LinkUp ? "link"
          : p.kind == Kind::Due  ? "due"
                                 : "other")
      << "@" << p.at.count() << "ms";
}

struct Script {
  const char* name;
  milliseconds period;
  milliseconds follow_up;
  std::vector<milliseconds> carrier_ups;  // when the server reports them
  milliseconds probe_takes;               // from a wake to its probe's end
  int unheard_link_probes;                // the first link probes could not listen
  milliseconds horizon;
  std::vector<Probe> probes;
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

// The probes the schedule gives until `horizon` (at most 12).
std::vector<Probe> run(const Script& s) {
  WatchSchedule schedule(s.period, s.follow_up, kChecked);
  std::vector<Probe> probes;
  WatchSchedule::Time now = kChecked;
  std::size_t reported = 0;
  int unheard = s.unheard_link_probes;
  const auto report_carrier_ups = [&] {
    for (; reported < s.carrier_ups.size() && kChecked + s.carrier_ups[reported] <= now; ++reported)
      schedule.link_up(reported + 1, kChecked + s.carrier_ups[reported]);
  };
  while (probes.size() < 12) {
    const WatchSchedule::Step step = schedule.step(now);
    if (step.wake) {
      probes.push_back({std::chrono::duration_cast<milliseconds>(now - kChecked), step.wake->kind});
      now += s.probe_takes;
      report_carrier_ups();
      const bool heard = !(step.wake->kind == Kind::LinkUp && unheard-- > 0);
      schedule.probed(*step.wake, heard, now);
      continue;
    }
    WatchSchedule::Time until = step.next;
    if (reported < s.carrier_ups.size()) until = std::min(until, kChecked + s.carrier_ups[reported]);
    if (until > kChecked + s.horizon) break;
    EXPECT_GT(until, now) << "a wait that ends at once";
    now = until;
    report_carrier_ups();
  }
  return probes;
}

class Timing : public ::testing::TestWithParam<Script> {};

TEST_P(Timing, ProbesWhenTheScheduleSays) { EXPECT_EQ(run(GetParam()), GetParam().probes); }

INSTANTIATE_TEST_SUITE_P(
    Table, Timing,
    ::testing::Values(
        // A probe every period, counted from the start of the last: never two back to back.
        Script{
            "EveryPeriod", 15s, 1h, {}, 0ms, 0, 46s, {{15s, Kind::Due}, {30s, Kind::Due}, {45s, Kind::Due}}},
        Script{"PeriodFromTheStartOfEachProbe",
               15s,
               1h,
               {},
               5s,
               0,
               46s,
               {{15s, Kind::Due}, {30s, Kind::Due}, {45s, Kind::Due}}},
        // Once more the follow-up after Start's check began.
        Script{"FollowUpAfterStart", 1h, 32s, {}, 5s, 0, 10min, {{32s, Kind::Due}}},
        // A new link is probed once it has settled, then followed up.
        Script{"LinkSettlesFirst", 1h, 1h, {10s}, 0ms, 0, 60s, {{11s, Kind::LinkUp}}},
        Script{
            "FollowUpAfterACarrierUp", 1h, 32s, {10s}, 5s, 0, 2min, {{11s, Kind::LinkUp}, {42s, Kind::Due}}},
        Script{"EachCarrierUpItsOwnFollowUp",
               1h,
               32s,
               {10s, 50s},
               5s,
               0,
               3min,
               {{11s, Kind::LinkUp}, {42s, Kind::Due}, {51s, Kind::LinkUp}, {82s, Kind::Due}}},
        // The link's probe opens the period anew.
        Script{"PeriodAfterALinkProbe", 15s, 1h, {10s}, 0ms, 0, 27s, {{11s, Kind::LinkUp}, {26s, Kind::Due}}},
        // A link probe that could not listen is tried again a pause after it ended.
        Script{"RetryAfterAPause",
               1h,
               1h,
               {10s},
               200ms,
               2,
               60s,
               {{11s, Kind::LinkUp}, {12200ms, Kind::LinkUp}, {13400ms, Kind::LinkUp}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A REQUEST naming another server comes before anything else that is due; the end
// before that.
TEST(WatchScheduleOrder, TheEndFirstThenAnotherServerThenTheLink) {
  WatchSchedule schedule(15s, 32s, kChecked);
  schedule.link_up(1, kChecked);
  const auto later = kChecked + 1h;
  EXPECT_EQ(schedule.step(later).wake->kind, Kind::LinkUp);
  schedule.link_up(2, later);
  schedule.other_server(Ipv4Addr(10, 60, 0, 2));
  schedule.other_server(Ipv4Addr(10, 60, 0, 3));
  const auto other = schedule.step(later + 1h).wake;
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, Kind::OtherServer);
  EXPECT_EQ(other->server, Ipv4Addr(10, 60, 0, 2)) << "the first REQUEST counts";
  schedule.end();
  EXPECT_EQ(schedule.step(later + 1h).wake->kind, Kind::Ended);
}

// The link event a probe resumes is the server's last one.
TEST(WatchScheduleOrder, ALinkProbeResumesTheLastEvent) {
  WatchSchedule schedule(1h, 1h, kChecked);
  schedule.link_up(1, kChecked);
  schedule.link_up(2, kChecked + 500ms);
  EXPECT_FALSE(schedule.step(kChecked + 1s).wake) << "the second carrier-up settles anew";
  const auto wake = schedule.step(kChecked + 1500ms).wake;
  ASSERT_TRUE(wake);
  EXPECT_EQ(wake->kind, Kind::LinkUp);
  EXPECT_EQ(wake->link_event, 2u);
}

}  // namespace
}  // namespace zantry::testing
