// The scan and update-check commands: slow work without the lock, results stored whole.
#include <gtest/gtest.h>

#include <thread>

#include "apps/desktop/native/core/scan_commands.h"
#include "apps/desktop/native/core/tests/app_fixture.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

// Builds a ScanHost at 192.168.99.<last> with `name` as its hostname. The other optional fields
// are empty and the last field is true.
ScanHost host(std::uint8_t last, std::optional<std::string> name = std::nullopt) {
  return ScanHost{std::move(name), std::nullopt, Ipv4Addr(192, 168, 99, last), std::nullopt, true};
}

class ScanCommands : public CoreTest {};

TEST_F(ScanCommands, FixedSettings) {
  // command_scan_options uses fixed values: 16 workers, 64 lookups and 300 ms for both reverse DNS
  // and mDNS, and 32 TCP workers over at most 254 hosts with a 200 ms connect timeout.
  const ScanOptions o = command_scan_options();
  ASSERT_TRUE(o.reverse_dns && o.mdns);
  EXPECT_EQ(o.reverse_dns->workers, 16u);
  EXPECT_EQ(o.reverse_dns->max_lookups, 64u);
  EXPECT_EQ(o.reverse_dns->timeout, 300ms);
  EXPECT_EQ(o.mdns->workers, 16u);
  EXPECT_EQ(o.mdns->max_lookups, 64u);
  EXPECT_EQ(o.mdns->timeout, 300ms);
  EXPECT_EQ(o.tcp.workers, 32u);
  EXPECT_EQ(o.tcp.max_hosts, 254u);
  EXPECT_EQ(o.tcp.connect_timeout, 200ms);
  EXPECT_TRUE(o.reread_arp);
}

TEST_F(ScanCommands, StoresTheResultAsReceivedAndRefreshes) {
  world([](FakeWorld& w) { w.scan_hosts = {host(20, "printer")}; });
  const std::size_t checks = world([](FakeWorld& w) { return w.checks.size(); });
  auto r = app_->refresh_scan(" eth0 ", " 192.168.99.1\t", "255.0.255.0");
  ASSERT_TRUE(r) << r.error();
  const auto scans = world([](FakeWorld& w) { return w.scans; });
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0].first, Ipv4Addr(192, 168, 99, 1));
  EXPECT_EQ(scans[0].second, Ipv4Addr(255, 0, 255, 0)) << "non-contiguous masks pass unchanged";
  ASSERT_EQ(r->scan_hosts.size(), 1u);
  EXPECT_EQ(r->scan_hosts[0].hostname, "printer");
  EXPECT_EQ(r->scan_hosts[0].reachable_icmp, std::nullopt);
  EXPECT_EQ(inner([](AppStateInner& s) { return s.scan_interface; }), " eth0 ");
  // Each successful scan is followed by exactly one failsafe check.
  EXPECT_EQ(world([](FakeWorld& w) { return w.checks.size(); }), checks + 1);

  // An empty interface is accepted and stored as empty.
  ASSERT_TRUE(app_->refresh_scan("", "10.0.0.5", "255.255.255.0"));
  EXPECT_EQ(inner([](AppStateInner& s) { return s.scan_interface; }), "");
}

// The refresh after a scan probes for a foreign DHCP server only while ours is stopped.
struct ScanRefreshCase {
  const char* name;
  // When true, DHCP is started before the scan.
  bool running;
  std::string probe_label;
};

class ScanFailsafeRefresh : public ScanCommands, public ::testing::WithParamInterface<ScanRefreshCase> {};

// While stopped, the check after the scan probes actively and the probe counter rises by one.
// While running, it does neither and the label is "disabled".
TEST_P(ScanFailsafeRefresh, ProbesOnlyWhileStopped) {
  const ScanRefreshCase& c = GetParam();
  if (c.running) {
    ASSERT_TRUE(app_->start_dhcp());
  }
  const auto [checks, probes] = world([](FakeWorld& w) { return std::pair(w.checks.size(), w.probes); });
  auto r = app_->refresh_scan("eth0", "192.168.99.1", "255.255.255.0");
  ASSERT_TRUE(r) << r.error();
  const auto [last, probes_after] = world([](FakeWorld& w) { return std::pair(w.checks.back(), w.probes); });
  EXPECT_EQ(world([](FakeWorld& w) { return w.checks.size(); }), checks + 1);
  EXPECT_EQ(last.active_probe, !c.running);
  EXPECT_EQ(probes_after, probes + (c.running ? 0 : 1));
  ASSERT_TRUE(r->failsafe_details);
  EXPECT_EQ(r->failsafe_details->dhcp_probe, c.probe_label);
  EXPECT_EQ(r->dhcp_running, c.running);
}

INSTANTIATE_TEST_SUITE_P(Table, ScanFailsafeRefresh,
                         ::testing::Values(ScanRefreshCase{"Stopped", false, "no-foreign-server"},
                                           ScanRefreshCase{"Running", true, "disabled"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first scan stores one host. Refused arguments run no scan and leave that result. An octet of
// 300 and a leading zero in "099" are both invalid, and the netmask error repeats the raw text,
// spaces included.
TEST_F(ScanCommands, RefusedAddressesKeepTheOldResult) {
  world([](FakeWorld& w) { w.scan_hosts = {host(20)}; });
  ASSERT_TRUE(app_->refresh_scan("eth0", "192.168.99.1", "255.255.255.0"));
  world([](FakeWorld& w) { w.scan_hosts = {}; });
  const std::pair<const char*, const char*> bad[] = {
      {"192.168.99.300", "invalid ipv4: 192.168.99.300"},
      {"192.168.099.1", "invalid ipv4: 192.168.099.1"},
  };
  for (auto [ip, text] : bad) {
    auto r = app_->refresh_scan("eth0", ip, "255.255.255.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  auto mask = app_->refresh_scan("eth0", "192.168.99.1", " 255.255.255 ");
  ASSERT_FALSE(mask);
  EXPECT_EQ(mask.error(), "invalid netmask:  255.255.255 ");
  EXPECT_EQ(world([](FakeWorld& w) { return w.scans.size(); }), 1u) << "no scan for a refused argument";
  EXPECT_EQ(app_->get_snapshot().scan_hosts.size(), 1u);
}

TEST_F(ScanCommands, FailedJobAnswersItsTaskText) {
  world([](FakeWorld& w) { w.scan_hosts = {host(20)}; });
  ASSERT_TRUE(app_->refresh_scan("eth0", "192.168.99.1", "255.255.255.0"));
  world([](FakeWorld& w) { w.scan_error = "failed to spawn \"tcp\" worker\n"; });
  // A scan_error surfaces as "task 2 panicked with message" followed by the text quoted and
  // escaped. The number follows the jobs run so far, so this second scan is task 2.
  auto r = app_->refresh_scan("eth0", "192.168.99.1", "255.255.255.0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "task 2 panicked with message \"failed to spawn \\\"tcp\\\" worker\\n\"");
  EXPECT_EQ(app_->get_snapshot().scan_hosts.size(), 1u);

  world([](FakeWorld& w) {
    w.scan_error.reset();
    // Throwing a non-string gives only "task 3 panicked", with no message part.
    w.on_scan = [](Ipv4Addr) { throw 42; };
  });
  auto thrown = app_->refresh_scan("eth0", "192.168.99.1", "255.255.255.0");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "task 3 panicked");
}

TEST_F(ScanCommands, OverlappingScansRunWithoutTheLockAndTheLastToEndWins) {
  auto first_gate = std::make_shared<Gate>();
  auto both_in = std::make_shared<std::atomic<int>>(0);
  world([&](FakeWorld& w) {
    w.on_scan = [first_gate, both_in](Ipv4Addr own) {
      both_in->fetch_add(1);
      if (own == Ipv4Addr(192, 168, 99, 1)) first_gate->wait();
    };
  });
  // Written by the slow thread and read only after join.
  std::expected<AppSnapshot, std::string> first;
  std::thread slow([&] { first = app_->refresh_scan("eth0", "192.168.99.1", "255.255.255.0"); });
  while (both_in->load() < 1) std::this_thread::sleep_for(1ms);
  // The held scan keeps no lock: commands and the other scan go on.
  EXPECT_FALSE(app_->get_snapshot().dhcp_running);
  world([](FakeWorld& w) { w.scan_hosts = {host(30)}; });
  // The second scan finishes while the first is held, so it ran without waiting on a lock.
  auto second = app_->refresh_scan("wlan0", "10.0.0.5", "255.255.255.0");
  ASSERT_TRUE(second);
  EXPECT_EQ(inner([](AppStateInner& s) { return s.scan_interface; }), "wlan0");
  // The held scan reads these two hosts after the gate opens. It ends last, so its hosts and its
  // interface, eth0, replace the second scan's.
  world([](FakeWorld& w) { w.scan_hosts = {host(40), host(41)}; });
  first_gate->open();
  slow.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->scan_hosts.size(), 2u);
  EXPECT_EQ(inner([](AppStateInner& s) { return s.scan_interface; }), "eth0");
}

TEST_F(ScanCommands, UpdateCheckNeverFails) {
  // A found result is returned as it is.
  UpdateInfo found = update_info_unchecked("0.1.2");
  found.checked = true;
  found.latest_version = "0.2.0";
  world([&](FakeWorld& w) { w.update = found; });
  EXPECT_EQ(app_->check_for_update(), found);

  // When the check throws, the answer falls back to update_info_unchecked("0.1.2"). One line with
  // the task text is written to stderr.
  world([](FakeWorld& w) { w.update_throws = true; });
  ::testing::internal::CaptureStderr();
  const UpdateInfo failed = app_->check_for_update();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed, update_info_unchecked("0.1.2"));
  EXPECT_EQ(err,
            "[update] check task failed: task 2 panicked with message \"manifest \\\"x\\\"\\nbroken\"\n");
}

}  // namespace
}  // namespace zantry::testing
