// The derived values of the snapshot and the upkeep steps, on a started core.
#include <gtest/gtest.h>

#include <tuple>

#include "apps/desktop/native/core/task_job.h"
#include "apps/desktop/native/core/tests/app_fixture.h"
#include "apps/desktop/native/core/upkeep.h"
#include "apps/desktop/native/core/upkeep_internal.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

// One row of the uplink table: the row's name (also used as the test's name suffix), the interface
// the default route goes through, and the suggestion expected for it.
struct UplinkCase {
  const char* name;
  std::optional<std::string> uplink;
  std::optional<std::string> expected;
};

class SuggestedUplink : public ::testing::TestWithParam<UplinkCase> {};

// The pool sits on eth0 and usb0 has no address, so only wlan0 can be suggested. The match is
// exact, which is why the upper-case WLAN0 row gets nothing.
TEST_P(SuggestedUplink, NeverThePoolsOwnAndOnlyWithAnAddress) {
  const std::vector<NetInterface> list{kEth0, kWlan0, {"usb0", {}, {}, false}};
  EXPECT_EQ(suggested_uplink(GetParam().uplink, "eth0", list), GetParam().expected);
}

// The last argument names each instance after its row, so a failure shows "Listed" or "OtherCase"
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Table, SuggestedUplink,
                         ::testing::Values(UplinkCase{"None", std::nullopt, std::nullopt},
                                           UplinkCase{"Listed", "wlan0", "wlan0"},
                                           UplinkCase{"PoolInterface", "eth0", std::nullopt},
                                           UplinkCase{"WithoutAddress", "usb0", std::nullopt},
                                           UplinkCase{"OtherCase", "WLAN0", std::nullopt},
                                           UplinkCase{"NotListed", "ppp0", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailsafeDetailsBuild, LabelsAndClock) {
  // The interface name's leading space is kept as given, so the details carry the text unchanged.
  const FailsafeCheck check{" eth0", Ipv4Addr(192, 168, 99, 1), kFailsafeProbeTimeout, false};
  FailsafeReport report;
  report.route = RouteStatus::Unknown;
  report.os_dhcp_hint = true;
  report.probe = ProbeOutcome::Skipped;
  using Clock = std::chrono::system_clock;
  // 1'700'000'000'900 ms is 1,700,000,000.9 s; the stored second drops the .9 and does not round
  // up.
  const FailsafeDetails d = build_failsafe_details(check, report, Clock::time_point(1'700'000'000'900ms));
  EXPECT_EQ(d.interface_name, " eth0");
  EXPECT_EQ(d.server_ip, "192.168.99.1");
  EXPECT_EQ(d.route, "unknown");
  EXPECT_TRUE(d.os_dhcp_hint);
  EXPECT_EQ(d.dhcp_probe, "skipped");
  EXPECT_EQ(d.checked_at_unix, 1'700'000'000u) << "the fraction is dropped";
  // Any time before the epoch gives 0. This holds for a whole second as well as for a fraction of
  // one.
  EXPECT_EQ(build_failsafe_details(check, report, Clock::time_point(-1s)).checked_at_unix, 0u);
  EXPECT_EQ(build_failsafe_details(check, report, Clock::time_point(-300ms)).checked_at_unix, 0u);
}

class Upkeep : public CoreTest {};

// The network here would fail a check: a route is present and a foreign server answers. Simulation
// still leaves no reason and no details.
TEST_F(Upkeep, SimulationClearsReasonAndDetailsWhateverTheNetwork) {
  world([](FakeWorld& w) {
    w.route = RouteStatus::Present;
    w.probe = ProbeOutcome::ForeignServer;
  });
  // The count of checks so far, so the last expectation can show that setting simulation added
  // none.
  const std::size_t checks = world([](FakeWorld& w) { return w.checks.size(); });
  const AppSnapshot s = app_->set_simulate_safe_network(true);
  EXPECT_EQ(s.failsafe_reason, std::nullopt);
  EXPECT_EQ(s.failsafe_details, std::nullopt);
  EXPECT_TRUE(s.simulate_safe_network);
  EXPECT_EQ(app_->get_snapshot().failsafe_reason, std::nullopt);
  EXPECT_EQ(world([](FakeWorld& w) { return w.checks.size(); }), checks) << "no check runs";
}

// With the server running, a refreshed snapshot labels the probe "disabled" and the probe count
// does not grow.
TEST_F(Upkeep, RefreshWhileRunningDoesNotProbe) {
  ASSERT_TRUE(app_->start_dhcp());
  const int probes = world([](FakeWorld& w) { return w.probes; });
  const AppSnapshot s = app_->get_snapshot();
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "disabled");
  EXPECT_EQ(world([](FakeWorld& w) { return w.probes; }), probes);
}

// The state keeps the edited pool with its empty name. The server refuses it and keeps the pool it
// had before.
TEST_F(Upkeep, FailedApplyKeepsPoolButNotTheServersCopy) {
  inner([](AppStateInner& s) {
    const PoolConfig before = s.dhcp_server.pool();
    s.pool_config.interface_name = "";
    auto r = apply_pool_to_server(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "interface name is required");
    EXPECT_EQ(s.dhcp_server.pool(), before);
    EXPECT_EQ(s.pool_config.interface_name, "");
  });
}

// Lease rows join the scanned rows only when the stored scan is of the pool's interface, eth0.
TEST_F(Upkeep, LeasesJoinTheScanOnlyForThePoolsInterface) {
  ASSERT_TRUE(app_->start_dhcp());
  ASSERT_TRUE(app_->simulate_assign({"00:11:22:33:44:55", "cam"}));
  // Before any scan the lease is a device row of its own.
  AppSnapshot s = app_->get_snapshot();
  ASSERT_EQ(s.scan_hosts.size(), 1u);
  EXPECT_EQ(s.scan_hosts[0].ip, "192.168.99.10");
  EXPECT_EQ(s.scan_hosts[0].hostname, "cam");
  EXPECT_EQ(s.scan_hosts[0].reachable_icmp, std::nullopt);

  const ScanHost found{std::nullopt, std::nullopt, Ipv4Addr(10, 0, 0, 9), std::nullopt, true};
  // A scan of wlan0 replaces the lease's own row with just the scanned host, though the lease
  // stays in the leases list.
  inner([&](AppStateInner& st) { store_scan_results(st, "wlan0", {found}, {}); });
  s = app_->get_snapshot();
  ASSERT_EQ(s.scan_hosts.size(), 1u);
  EXPECT_EQ(s.scan_hosts[0].ip, "10.0.0.9");
  EXPECT_EQ(s.leases.size(), 1u) << "the lease is still listed as a lease";

  inner([&](AppStateInner& st) {
    // A scan of eth0 lists the scanned host first, with its reachability taken from the map, and
    // then the lease's row.
    store_scan_results(st, "eth0", {found}, {{Ipv4Addr(10, 0, 0, 9), false}});
  });
  s = app_->get_snapshot();
  ASSERT_EQ(s.scan_hosts.size(), 2u);
  EXPECT_EQ(s.scan_hosts[0].ip, "10.0.0.9");
  EXPECT_EQ(s.scan_hosts[0].reachable_icmp, false);
  EXPECT_EQ(s.scan_hosts[1].ip, "192.168.99.10");
}

}  // namespace
}  // namespace zantry::testing

namespace zantry::testing {
namespace {

// A block heard while serving is stored as a probe's: the refusal text, the probe
// verdict, and the route and OS-hint results of a check of that interface and address.
TEST_F(Upkeep, AServingBlockKeepsOnlyThatCheckOfTheSameInterfaceAndAddress) {
  // Each case holds the details stored before the block, and the route and OS hint the block is
  // expected to keep from them.
  struct Case {
    const char* name;
    std::optional<FailsafeDetails> stored;
    std::string route;
    bool os_hint;
  } cases[] = {
      {"none stored", std::nullopt, "unknown", false},
      {"this interface and address", FailsafeDetails{"eth0", "192.168.99.1", "absent", true, "disabled", 1},
       "absent", true},
      {"another interface", FailsafeDetails{"wlan0", "192.168.99.1", "absent", true, "disabled", 1},
       "unknown", false},
      {"another address", FailsafeDetails{"eth0", "192.168.99.2", "absent", true, "disabled", 1}, "unknown",
       false},
  };
  for (const auto& c : cases) {
    inner([&](AppStateInner& s) {
      // Each case starts with no reason and with its own stored details, so no earlier case
      // affects it.
      s.failsafe_reason.reset();
      s.failsafe_details = c.stored;
      const auto stores = s.failsafe_stores;
      // The block's time of 1,750,000,123 s becomes checked_at_unix as it is.
      store_serving_block(s, "eth0", Ipv4Addr(192, 168, 99, 1),
                          std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'123)));
      EXPECT_EQ(s.failsafe_reason, std::string(kFailsafeBlockMessage)) << c.name;
      if (!s.failsafe_details) {
        ADD_FAILURE() << "no details: " << c.name;
        // Ends only this case's lambda; the loop still runs the remaining cases.
        return 0;
      }
      const FailsafeDetails& d = *s.failsafe_details;
      // Route and OS hint are taken from the stored details only when both interface and address
      // match; otherwise they are "unknown" and false.
      EXPECT_EQ(
          std::tie(d.interface_name, d.server_ip, d.route, d.os_dhcp_hint, d.dhcp_probe, d.checked_at_unix),
          std::make_tuple(std::string("eth0"), std::string("192.168.99.1"), c.route, c.os_hint,
                          std::string("foreign-server"), std::uint64_t{1'750'000'123}))
          << c.name;
      EXPECT_EQ(s.failsafe_stores, stores + 1) << c.name;
      // Remembered for the cable as the check's block is, so polls re-check it.
      EXPECT_TRUE(s.probe_blocks.contains("eth0")) << c.name;
      if (s.probe_blocks.contains("eth0")) {
        EXPECT_EQ(s.probe_blocks.at("eth0").dhcp_probe, "foreign-server") << c.name;
      }
      // Cleared so the next case's contains check cannot pass on an entry left by this one.
      s.probe_blocks.clear();
      return 0;
    });
  }
}

// The second lock() is taken on the same thread, so it returns only if the scope that threw let go
// of the lock.
TEST(GuardedLock, AHolderThatThrowsLeavesTheLockUsable) {
  Guarded<int> value(std::in_place, 1);
  EXPECT_THROW(
      {
        auto lock = value.lock();
        *lock = 2;
        throw std::runtime_error("body failed");
      },
      std::runtime_error);
  auto lock = value.lock();
  EXPECT_EQ(*lock, 2) << "changes made before the failure stay";
}

TEST(TaskPanicText, QuotesAndEscapesTheMessage) {
  EXPECT_EQ(task_panic_text(7, {}), "task 7 panicked");
  EXPECT_EQ(task_panic_text(1, {std::string("a\"b\\c\td\x01\u00e9")}),
            "task 1 panicked with message \"a\\\"b\\\\c\\td\\u{1}\u00e9\"");
}

}  // namespace
}  // namespace zantry::testing
