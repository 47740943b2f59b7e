/*
 * Runs run_failsafe_check over fake sub-checks that record each call they get. It checks which
 * sub-checks run for a given name and probe setting, how their verdicts combine into the report's
 * two blocking flags, and that every blocking report gets the one shared block text. In the
 * expected reports, the first three fields are the foreign-server flag, the route-risk flag and
 * the OS hint.
 */
#include "components/failsafe/failsafe_check.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "components/failsafe/tests/printers.h"
#include "tests/support/fake_subchecks.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using testing::FakeSubchecks;

const Ipv4Addr kCableIp(192, 168, 99, 1);

TEST(RunFailsafeCheck, CombinationTable) {
  struct Case {
    std::string what;
    std::string name;
    bool active_probe;
    RouteStatus route;
    bool os_hint;
    ProbeOutcome probe;
    FailsafeReport want;
    std::vector<std::string> calls;
  } cases[] = {
      {"all clear",
       "eth1",
       true,
       RouteStatus::Absent,
       false,
       ProbeOutcome::NoForeignServer,
       {false, false, false, RouteStatus::Absent, ProbeOutcome::NoForeignServer, {}},
       {"route eth1", "os eth1", "probe eth1"}},
      {"route unknown alone",
       "eth1",
       false,
       RouteStatus::Unknown,
       false,
       ProbeOutcome::NoForeignServer,
       {false, true, false, RouteStatus::Unknown, ProbeOutcome::Disabled, {}},
       {"route eth1", "os eth1"}},
      {"route present",
       "eth1",
       false,
       RouteStatus::Present,
       false,
       ProbeOutcome::NoForeignServer,
       {false, true, false, RouteStatus::Present, ProbeOutcome::Disabled, {}},
       {"route eth1", "os eth1"}},
      {"os hint alone",
       "eth1",
       false,
       RouteStatus::Absent,
       true,
       ProbeOutcome::NoForeignServer,
       {true, false, true, RouteStatus::Absent, ProbeOutcome::Disabled, {}},
       {"route eth1", "os eth1"}},
      {"foreign server",
       "eth1",
       true,
       RouteStatus::Absent,
       false,
       ProbeOutcome::ForeignServer,
       {true, false, false, RouteStatus::Absent, ProbeOutcome::ForeignServer, {}},
       {"route eth1", "os eth1", "probe eth1"}},
      {"skipped alone is safe",
       "eth1",
       true,
       RouteStatus::Absent,
       false,
       ProbeOutcome::Skipped,
       {false, false, false, RouteStatus::Absent, ProbeOutcome::Skipped, {}},
       {"route eth1", "os eth1", "probe eth1"}},
      {"blank name, probe off: nothing runs",
       "",
       false,
       RouteStatus::Unknown,
       true,
       ProbeOutcome::ForeignServer,
       {false, false, false, RouteStatus::Absent, ProbeOutcome::Disabled, {}},
       {}},
      {"white-space name, probe off",
       " \t\u3000",
       false,
       RouteStatus::Unknown,
       true,
       ProbeOutcome::ForeignServer,
       {false, false, false, RouteStatus::Absent, ProbeOutcome::Disabled, {}},
       {}},
      {"blank name still probes",
       "  ",
       true,
       RouteStatus::Unknown,
       true,
       ProbeOutcome::ForeignServer,
       {true, false, false, RouteStatus::Absent, ProbeOutcome::ForeignServer, {}},
       {"probe   "}},
      {"name handed on untrimmed",
       " eth1 ",
       false,
       RouteStatus::Absent,
       false,
       ProbeOutcome::NoForeignServer,
       {false, false, false, RouteStatus::Absent, ProbeOutcome::Disabled, {}},
       {"route  eth1 ", "os  eth1 "}},
  };
  for (const auto& c : cases) {
    FakeSubchecks sub;
    sub.route = c.route;
    sub.os_hint = c.os_hint;
    sub.probe_outcome = c.probe;
    // A name that trims to blank, U+3000 included, runs neither the route check nor the OS check
    // and reports the route as Absent. The probe runs only when active_probe is set, and it gets
    // the name untrimmed; otherwise the probe reads Disabled.
    FailsafeCheck check{c.name, kCableIp, 800ms, c.active_probe};
    auto report = run_failsafe_check(check, sub);
    // A route that is Present or Unknown sets the route-risk flag. A foreign server or the OS DHCP
    // hint sets the foreign-server flag, and the hint also shows in its own field. A Skipped probe
    // on its own sets neither flag.
    EXPECT_EQ(report, c.want) << c.what;
    EXPECT_EQ(sub.calls, c.calls) << c.what;
    bool unsafe = c.want.foreign_dhcp_server || c.want.default_route_risk;
    // unsafe() and the block message must both follow exactly the two flags.
    EXPECT_EQ(report.unsafe(), unsafe) << c.what;
    EXPECT_EQ(failsafe_block_message(report).has_value(), unsafe) << c.what;
  }
}

TEST(RunFailsafeCheck, CallersProbeForEightTenthsOfASecond) {
  EXPECT_EQ(kFailsafeProbeTimeout, 800ms);
  // A default-built check probes for the same 800 ms.
  EXPECT_EQ(FailsafeCheck{}.probe_timeout, 800ms);
}

TEST(RunFailsafeCheck, HandsTheTimeoutToTheProbe) {
  FakeSubchecks sub;
  run_failsafe_check({"eth1", kCableIp, 1234ms, true}, sub);
  // The check's probe time-out reaches the probe as given, 1234 ms here, rather than the 800 ms
  // default.
  EXPECT_EQ(sub.probe_timeout, 1234ms);
}

TEST(FailsafeBlockMessage, OneTextForEveryCause) {
  const std::string text =
      "Another DHCP server may already be on this network, or internet traffic may be flowing. To avoid taking down a corporate LAN, startup is blocked. Confirm you're on a direct or isolated link, then try again.";
  // Pins the text's length, 206 characters, alongside the text itself.
  EXPECT_EQ(text.size(), 206u);
  for (bool dhcp : {false, true}) {
    for (bool route : {false, true}) {
      FailsafeReport r;
      r.foreign_dhcp_server = dhcp;
      r.default_route_risk = route;
      EXPECT_EQ(failsafe_block_message(r), dhcp || route ? std::optional(text) : std::nullopt)
          << dhcp << route;
    }
  }
  // Only the two flags decide, not the verdicts behind them.
  FailsafeReport safe;
  safe.route = RouteStatus::Unknown;
  safe.probe = ProbeOutcome::ForeignServer;
  EXPECT_EQ(failsafe_block_message(safe), std::nullopt);
}

// The page shows the same text; both sides read it from the contract folder.
TEST(FailsafeBlockMessage, IsTheSharedGoldenText) {
  const Json texts = Json::parse(testing::read_file(testing::source_path("tests/contract/shared_texts.json")),
                                 nullptr, false);
  // A missing or unparsable file leaves a value that is not an object, which this assertion
  // reports by name.
  ASSERT_TRUE(texts.is_object()) << "tests/contract/shared_texts.json is missing or not JSON";
  EXPECT_EQ(texts.value("failsafeBlock", ""), kFailsafeBlockMessage);
}

// Start must say why a probe could not listen, so the reason reaches the report.
TEST(RunFailsafeCheck, CarriesWhyTheProbeWasSkipped) {
  FakeSubchecks sub;
  sub.probe_outcome = ProbeOutcome::Skipped;
  sub.probe_skip = {.no_carrier = false, .cause = "bind: Address already in use (os error 98)"};
  // A skip's no_carrier flag and cause reach the report unchanged.
  EXPECT_EQ(run_failsafe_check({"eth1", kCableIp, 800ms, true}, sub).probe_skip, sub.probe_skip);
  sub.carrier = false;
  // With the fake's carrier off, the skipped probe's report carries no_carrier and still does not
  // count as unsafe.
  const FailsafeReport report = run_failsafe_check({"eth1", kCableIp, 800ms, true}, sub);
  EXPECT_EQ(report.probe, ProbeOutcome::Skipped);
  EXPECT_TRUE(report.probe_skip.no_carrier);
  EXPECT_FALSE(report.unsafe()) << "a skipped probe alone blocks only the start, which says so itself";
}

}  // namespace
}  // namespace zantry
