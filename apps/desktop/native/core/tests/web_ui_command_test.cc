// The status page over the application state: what one status request does to the
// state and shows of it, and open_web_ui's answer, over a fake machine. The server
// listens on a system-chosen loopback port here; the fixed ports are tried in the
// namespace tests of the component.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/native/core/field_status_source.h"
#include "apps/desktop/native/core/tests/app_fixture.h"
#include "apps/desktop/native/core/upkeep.h"
#include "apps/desktop/native/core/web_ui_command.h"
#include "components/webui/tests/http_test_client.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

// Ignores the port it is asked for and binds loopback port 0, so the system picks a free port and
// the component's fixed port list is never tried here.
WebUiOptions system_port() {
  WebUiOptions options;
  options.bind = [](std::uint16_t) { return bind_loopback_listener(0); };
  return options;
}

// Every collect builds a fresh AppFieldStatusSource over the shared state, just as one status
// request would. probes reads the fake machine's count of fail-safe probes.
class FieldStatusOverState : public CoreTest {
 protected:
  FieldStatus collect() { return AppFieldStatusSource(state_, seams_).collect_field_status(); }
  int probes() {
    return world([](FakeWorld& w) { return w.probes; });
  }
};

// While the server is stopped, each request runs a fresh check and probes exactly once. A route
// set to Present turns the check into a refusal, and that refusal is written into the state. Once
// the server is running, a request checks again without probing and records the probe as
// "disabled".
TEST_F(FieldStatusOverState, EachRequestChecksAgainAndProbesOnlyWhileStopped) {
  const int before = probes();
  FieldStatus s = collect();
  EXPECT_FALSE(s.dhcp_running);
  EXPECT_TRUE(s.failsafe_ok);
  EXPECT_EQ(s.failsafe_reason, std::nullopt);
  EXPECT_EQ(s.interface_name, "eth0");
  EXPECT_EQ(s.server_ip, "192.168.99.1");
  EXPECT_EQ(probes(), before + 1);

  // The lambda returns the assignment only so that world has a value to give back.
  world([](FakeWorld& w) { return w.route = RouteStatus::Present; });
  s = collect();
  EXPECT_FALSE(s.failsafe_ok);
  EXPECT_EQ(s.failsafe_reason, std::string(kFailsafeBlockMessage));
  EXPECT_EQ(inner([](AppStateInner& i) { return i.failsafe_reason; }), s.failsafe_reason)
      << "stored for the window";

  world([](FakeWorld& w) { return w.route = RouteStatus::Absent; });
  ASSERT_TRUE(app_->start_dhcp());
  const int running_probes = probes();
  s = collect();
  EXPECT_TRUE(s.dhcp_running);
  EXPECT_TRUE(s.failsafe_ok);
  EXPECT_EQ(probes(), running_probes);
  EXPECT_EQ(inner([](AppStateInner& i) { return i.failsafe_details->dhcp_probe; }), "disabled");
}

// A Dying socket makes the server thread give up by itself. The share calls are cleared after it
// stops, so only the teardown run by the status request is counted: restore_ics, then disable_nat.
TEST_F(FieldStatusOverState, ServerThatDiedIsNoticedByTheStatusRequest) {
  ASSERT_TRUE(app_->set_share_config(ShareConfigDto{true, "wlan0", std::nullopt, std::nullopt}));
  world([](FakeWorld& w) { return w.socket = SocketMode::Dying; });
  ASSERT_TRUE(app_->start_dhcp());
  // The thread gives up by itself; nothing but the status request looks at it.
  ASSERT_TRUE(wait_until_stopped());
  world([](FakeWorld& w) {
    w.share_calls.clear();
    return 0;
  });
  const FieldStatus s = collect();
  EXPECT_FALSE(s.dhcp_running);
  EXPECT_EQ(
      inner([](AppStateInner& i) { return i.server_error; }),
      "DHCP stopped unexpectedly (Network is down (os error 100)). Internet sharing was switched off \u2014 press Start to run it again.");
  EXPECT_EQ(world([](FakeWorld& w) { return w.share_calls; }),
            (std::vector<std::string>{"restore_ics", "disable_nat"}));
}

// The scan is stored as one of wlan0. Even so, the status lists both leases among the scan hosts,
// next to the scanned printer.
TEST_F(FieldStatusOverState, LeasesAndMergedDevicesWhateverInterfaceTheScanWasOf) {
  ASSERT_TRUE(app_->start_dhcp());
  ASSERT_TRUE(app_->simulate_assign({"00:03:93:00:00:01", "cam-<1>"}));
  ASSERT_TRUE(app_->simulate_assign({"0a:1b:2c:3d:4e:5f", std::nullopt}));
  inner([](AppStateInner& i) {
    ScanHost printer;
    printer.ip = Ipv4Addr(10, 0, 0, 40);
    printer.hostname = "printer";
    store_scan_results(i, "wlan0", {printer}, {});
    return 0;
  });
  const FieldStatus s = collect();
  const std::vector<ActiveLease> view = inner([](AppStateInner& i) { return i.dhcp_server.leases(); });
  ASSERT_EQ(s.leases.size(), 2u);
  ASSERT_EQ(view.size(), 2u);
  for (std::size_t n = 0; n < view.size(); ++n) {
    EXPECT_EQ(s.leases[n].ip, view[n].ip.to_string()) << "in the lease view's order";
    EXPECT_EQ(s.leases[n].mac, format_mac(view[n].mac));
    EXPECT_EQ(s.leases[n].hostname, view[n].hostname);
  }

  std::vector<std::string> ips;
  for (const auto& row : s.scan_hosts) ips.push_back(row.ip);
  // The order is left open, because only membership is asserted for the merged rows.
  EXPECT_THAT(ips, ::testing::UnorderedElementsAre("10.0.0.40", s.leases[0].ip, s.leases[1].ip));
  for (const auto& row : s.scan_hosts) {
    // The row for the leased MAC carries the lease's hostname, angle brackets and all, plus the
    // manufacturer the test expects.
    if (row.mac == "00:03:93:00:00:01") {
      EXPECT_EQ(row.hostname, "cam-<1>");
      EXPECT_EQ(row.manufacturer, "Apple");
    }
  }
}

// Two calls must share one server, port and URL. When opening the browser fails, the error carries
// the opener's text and no URL is recorded, so exactly two opened URLs remain: the first call's
// and the retry's.
TEST_F(FieldStatusOverState, OpenWebUiServesTheStateAndReusesItsServer) {
  auto first = open_web_ui(state_, seams_, system_port());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->bind_host, "127.0.0.1");
  EXPECT_EQ(first->url, fmt::format("http://127.0.0.1:{}", first->port));

  ASSERT_TRUE(app_->start_dhcp());
  ASSERT_TRUE(app_->simulate_assign({"00:03:93:00:00:01", "cam-1"}));
  const HttpReply reply = http_request(first->port, "GET", "/api/status");
  ASSERT_EQ(reply.status, 200);
  const Json json = Json::parse(reply.body);
  EXPECT_EQ(json["dhcpRunning"], true);
  EXPECT_EQ(json["leases"][0]["hostname"], "cam-1");

  world([](FakeWorld& w) { return w.open_error = std::string("no browser"); });
  auto failed = app_->open_web_ui();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to open browser: no browser");

  world([](FakeWorld& w) { return w.open_error = std::nullopt; });
  auto again = app_->open_web_ui();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->url, first->url);
  EXPECT_EQ(again->port, first->port);
  EXPECT_THAT(world([](FakeWorld& w) { return w.opened_urls; }),
              ::testing::ElementsAre(first->url, first->url));

  // The state keeps its server for ever; stop this one so the test leaves nothing behind.
  auto served = state_->web_ui.lock()->value().served;
  state_->web_ui.lock()->reset();
  EXPECT_EQ(served.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace zantry::testing
