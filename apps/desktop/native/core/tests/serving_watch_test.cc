// While the server serves, the core keeps listening on the cable: a new link closes the
// server's gate until a probe has heard no other server, the probe runs again every
// period, and a finding (a probe that hears a server, a REQUEST naming one) stops
// serving as a give-up does, with the block stored. Over a fake machine.
#include <gtest/gtest.h>

#include "apps/desktop/native/core/tests/app_fixture.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/dhcp_message.h"
#include "components/dhcp/dhcp_server_internal.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using platform::LinkCarrier;

const std::string kWatchBlockText(kFailsafeBlockMessage);
const Ipv4Addr kForeign(10, 60, 0, 2);
const std::string kStoppedText =
    "DHCP stopped: another DHCP server (10.60.0.2) answers on eth0. Start works again once it has gone. "
    "Internet sharing was switched off.";

const MacAddr kRouterAtOurAddress{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
// Sharing is on in these tests, so the stop says it was switched off.
const std::string kAddressStopText =
    "Another device on eth0 already uses 192.168.99.1, the server address of this pool: choose another server "
    "address, or check the cable. Internet sharing was switched off.";

// A client's DHCPREQUEST that took `server`'s offer.
std::vector<std::uint8_t> request_naming(Ipv4Addr server) {
  const std::uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x42};
  DhcpMessage m = DhcpMessage::make(0x42, {}, {}, {}, {}, mac);
  m.op = kBootRequest;
  m.htype = 1;
  m.set_message_type(DhcpMessageType::Request);
  m.set_ip_option(dhcp_option::kServerId, server);
  return encode_dhcp_message(m).value();
}

class ServingWatchTest : public CoreTest {
 protected:
  // The core with the probe's period set; sharing on unless asked, serving, one lease bound.
  void serve(std::chrono::milliseconds period, bool sharing = true,
             std::chrono::milliseconds follow_up = 1h) {
    seams_ = fake_seams(world_);
    seams_.watcher_period = 1h;
    seams_.serving_probe_period = period;
    seams_.link_follow_up = follow_up;
    app_ = std::make_unique<AppCommands>(state_, seams_);
    if (sharing) {
      ASSERT_TRUE(app_->set_share_config(ShareConfigDto{true, "wlan0", std::nullopt, std::nullopt}));
    }
    auto r = app_->start_dhcp();
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(app_->simulate_assign(AssignRequest{"02:00:00:00:00:01", "cam"}));
    world([](FakeWorld& w) { w.share_calls.clear(); });
  }
  void carrier(LinkCarrier c) {
    world([&](FakeWorld& w) {
      if (c == LinkCarrier::kUp) return w.no_carrier.erase("eth0");
      return static_cast<std::size_t>(w.no_carrier.insert("eth0").second);
    });
  }
  // Down, then up once the server thread has seen it down.
  void replug() {
    carrier(LinkCarrier::kDown);
    const int from = world([](FakeWorld& w) { return w.carrier_looks; });
    ASSERT_TRUE(eventually([&] { return world([](FakeWorld& w) { return w.carrier_looks; }) >= from + 2; }));
    carrier(LinkCarrier::kUp);
  }
  bool answering() {
    return inner([](AppStateInner& s) { return zantry::answering(s.dhcp_server); });
  }
  int serving_probes() {
    return world([](FakeWorld& w) { return w.serving_probes; });
  }
};

enum class Finding { PeriodicProbe, ProbeAfterReplug, RequestNamingAnotherServer, DeviceAtOurAddress };

class Findings : public ServingWatchTest, public ::testing::WithParamInterface<Finding> {};

TEST_P(Findings, StopServingAsAGiveUpDoesWithTheBlockStored) {
  const Finding finding = GetParam();
  serve(finding == Finding::PeriodicProbe || finding == Finding::DeviceAtOurAddress ? 50ms : 1h);
  // Only now: with a short period the watch may probe before the lease above is bound.
  if (finding == Finding::DeviceAtOurAddress) {
    world([](FakeWorld& w) { w.arp->add_device(Ipv4Addr(192, 168, 99, 1), kRouterAtOurAddress); });
  } else if (finding != Finding::RequestNamingAnotherServer) {
    world([](FakeWorld& w) { w.serving_finding = {ProbeOutcome::ForeignServer, {}, kForeign}; });
  }
  if (finding == Finding::ProbeAfterReplug) replug();
  if (finding == Finding::RequestNamingAnotherServer) {
    world([](FakeWorld& w) { w.server_socket->push(request_naming(kForeign)); });
  }
  ASSERT_TRUE(wait_until_stopped());
  const std::string stopped = finding == Finding::DeviceAtOurAddress ? kAddressStopText : kStoppedText;
  const AppSnapshot s = inner([](AppStateInner& st) { return build_snapshot(st); });
  EXPECT_EQ(s.server_error, stopped);
  EXPECT_EQ(s.failsafe_reason, kWatchBlockText);
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "foreign-server");
  EXPECT_EQ(s.failsafe_details->interface_name, "eth0");
  EXPECT_EQ(s.failsafe_details->server_ip, "192.168.99.1");
  EXPECT_EQ(s.failsafe_details->route, "absent") << "Start's route check is kept";
  EXPECT_TRUE(s.leases.empty()) << "the table is cleared";
  EXPECT_EQ(world([](FakeWorld& w) { return w.share_calls; }),
            (std::vector<std::string>{"restore_ics", "disable_nat"}));
  EXPECT_EQ(s.sharing.nat_status, "armed");
  // Stop is not needed, and changes nothing shown.
  EXPECT_EQ(app_->stop_dhcp().server_error, stopped);
}

std::string finding_name(const ::testing::TestParamInfo<Finding>& info) {
  switch (info.param) {
    case Finding::PeriodicProbe:
      return "periodic_probe";
    case Finding::ProbeAfterReplug:
      return "probe_after_replug";
    case Finding::RequestNamingAnotherServer:
      return "request_naming_another_server";
    case Finding::DeviceAtOurAddress:
      return "device_at_our_address";
  }
  return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Table, Findings,
                         ::testing::Values(Finding::PeriodicProbe, Finding::ProbeAfterReplug,
                                           Finding::RequestNamingAnotherServer, Finding::DeviceAtOurAddress),
                         finding_name);

// The snapshot and the poll tell the pool's cable and whom the server answers, read at
// the moment they are built.
enum class Cable { Up, Pulled, Gone };
struct CableCase {
  const char* name;
  bool serving;
  Cable cable;
  bool probe_after_replug;  // the gate shut after a replug, its probe still listening
  std::optional<bool> carrier;
  std::optional<std::string> serving_state;
};

class CableView : public ServingWatchTest, public ::testing::WithParamInterface<CableCase> {};

TEST_P(CableView, SnapshotAndPollTellTheCableAndWhomTheServerAnswers) {
  const CableCase& c = GetParam();
  auto held = std::make_shared<Gate>();
  auto listening = std::make_shared<Gate>();
  if (c.probe_after_replug) {
    world([&](FakeWorld& w) {
      w.on_serving_probe = [held, listening] {
        listening->open();
        held->wait();
      };
    });
  }
  if (c.serving) serve(1h);
  if (c.probe_after_replug) {
    replug();
    ASSERT_TRUE(listening->wait_for(30s));
  }
  world([&](FakeWorld& w) {
    if (c.cable == Cable::Pulled) w.no_carrier.insert("eth0");
    if (c.cable == Cable::Gone) w.missing.insert("eth0");
  });
  const AppSnapshot s = app_->get_snapshot();
  const PollStatus p = app_->poll_status();
  held->open();
  EXPECT_EQ(s.dhcp_running, c.serving);
  EXPECT_EQ(s.carrier, c.carrier);
  EXPECT_EQ(s.serving_state, c.serving_state);
  EXPECT_EQ(p.carrier, c.carrier);
  EXPECT_EQ(p.serving_state, c.serving_state);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CableView,
    ::testing::Values(
        CableCase{"stopped", false, Cable::Up, false, true, std::nullopt},
        CableCase{"stopped_without_cable", false, Cable::Pulled, false, false, std::nullopt},
        CableCase{"stopped_interface_gone", false, Cable::Gone, false, std::nullopt, std::nullopt},
        CableCase{"answering", true, Cable::Up, false, true, "answering"},
        CableCase{"listening_after_replug", true, Cable::Up, true, true, "listening"},
        CableCase{"cable_pulled", true, Cable::Pulled, false, false, "waitingForInterface"},
        CableCase{"interface_gone", true, Cable::Gone, false, std::nullopt, "waitingForInterface"}),
    [](const auto& info) { return std::string(info.param.name); });

// No interface chosen: no carrier to tell.
TEST_F(ServingWatchTest, WithoutAChosenInterfaceTheCarrierIsNull) {
  inner([](AppStateInner& st) { st.pool_config.interface_name.clear(); });
  EXPECT_EQ(app_->get_snapshot().carrier, std::nullopt);
  EXPECT_EQ(app_->poll_status().carrier, std::nullopt);
}

// The stop's text names sharing only when the stop switched it off.
class StopTexts : public ServingWatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopTexts, NameSharingOnlyWhenItWasOn) {
  const bool sharing = GetParam();
  serve(1h, sharing);
  world([](FakeWorld& w) { w.server_socket->push(request_naming(kForeign)); });
  ASSERT_TRUE(wait_until_stopped());
  const std::string first =
      "DHCP stopped: another DHCP server (10.60.0.2) answers on eth0. Start works again once it has gone.";
  EXPECT_EQ(app_->get_snapshot().server_error, sharing ? kStoppedText : first);
  EXPECT_EQ(app_->poll_status().server_error, sharing ? kStoppedText : first);
}

INSTANTIATE_TEST_SUITE_P(Table, StopTexts, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "sharing_on" : "sharing_off");
});

// What the watch found is remembered for the cable as the check's block is: a probe
// without carrier leaves it, and only a long silence with carrier clears it.
TEST_F(ServingWatchTest, ABlockFoundWhileServingIsTheCablesBlock) {
  serve(1h);
  world([](FakeWorld& w) { w.server_socket->push(request_naming(kForeign)); });
  ASSERT_TRUE(wait_until_stopped());
  EXPECT_TRUE(inner([](AppStateInner& s) { return holds_probe_block(s, "eth0"); }));

  carrier(LinkCarrier::kDown);
  auto refused = app_->start_dhcp();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kWatchBlockText);
  EXPECT_EQ(app_->poll_status().failsafe_reason, kWatchBlockText);
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(app_->poll_status().failsafe_reason, kWatchBlockText) << "a probe without carrier proves nothing";
  ASSERT_TRUE(recheck_ended());

  carrier(LinkCarrier::kUp);
  (void)app_->poll_status();
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(app_->poll_status().failsafe_reason, std::nullopt);
  EXPECT_FALSE(inner([](AppStateInner& s) { return holds_probe_block(s, "eth0"); }));
}

// A probe that hears nothing: after a replug the server answers nothing while it
// listens, then answers again with its table; the periodic one leaves it answering.
struct QuietCase {
  const char* name;
  std::chrono::milliseconds period;
  bool replug;
};

class QuietProbes : public ServingWatchTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietProbes, ServingGoesOnWithItsTable) {
  const QuietCase& c = GetParam();
  auto held = std::make_shared<Gate>();
  auto listening = std::make_shared<Gate>();
  world([&](FakeWorld& w) {
    w.on_serving_probe = [held, listening] {
      listening->open();
      held->wait();
    };
  });
  serve(c.period);
  if (c.replug) replug();
  ASSERT_TRUE(listening->wait_for(30s));
  EXPECT_EQ(answering(), !c.replug) << "while the probe listens";
  held->open();
  ASSERT_TRUE(eventually([&] { return answering(); }));
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_TRUE(s.dhcp_running);
  EXPECT_EQ(s.server_error, std::nullopt);
  EXPECT_EQ(s.leases.size(), 1u);
  EXPECT_EQ(s.failsafe_reason, std::nullopt);
  // Each listened as long as the check before serving: a shorter one misses late servers.
  for (const auto timeout : world([](FakeWorld& w) { return w.serving_timeouts; }))
    EXPECT_EQ(timeout, kServingProbeTimeout);
}

INSTANTIATE_TEST_SUITE_P(Table, QuietProbes,
                         ::testing::Values(QuietCase{"after_replug", 1h, true},
                                           QuietCase{"periodic", 50ms, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A probe after a replug that could not listen proves nothing: the gate stays shut and
// the probe is tried again until one listens.
TEST_F(ServingWatchTest, ASkippedProbeAfterAReplugKeepsTheGateShut) {
  world([](FakeWorld& w) {
    w.serving_finding = {ProbeOutcome::Skipped, {.no_carrier = true, .cause = {}}, std::nullopt};
  });
  serve(1h);
  replug();
  ASSERT_TRUE(eventually([&] { return serving_probes() >= 2; }));
  EXPECT_FALSE(answering());
  world([](FakeWorld& w) { w.serving_finding = {ProbeOutcome::NoForeignServer, {}, std::nullopt}; });
  EXPECT_TRUE(eventually([&] { return answering(); }));
  EXPECT_TRUE(app_->get_snapshot().dhcp_running);
}

// The watch keeps time with the link: every 15 s, and once more 32 s after Start and
// after each carrier-up, when a port that runs spanning tree has begun to forward.
TEST_F(ServingWatchTest, ProbesAgainAFollowUpAfterStartAndAfterEachCarrierUp) {
  EXPECT_EQ(CoreSeams{}.serving_probe_period, 15s);
  EXPECT_EQ(CoreSeams{}.link_follow_up, 32s);
  serve(1h, true, 100ms);
  ASSERT_TRUE(eventually([&] { return serving_probes() >= 1; })) << "no follow-up after Start";
  ASSERT_TRUE(eventually([&] { return answering(); }));
  const int before = serving_probes();
  replug();
  // The probe that opens the gate, then the follow-up.
  ASSERT_TRUE(eventually([&] { return serving_probes() >= before + 2; })) << serving_probes() - before;
  EXPECT_TRUE(eventually([&] { return answering(); }));
  EXPECT_TRUE(app_->get_snapshot().dhcp_running);
}

// The watch keeps the core's steady clock, wherever that stands: Start's check and the
// watch read the same one, so the follow-up after Start comes when it is due.
class CoresClock : public ServingWatchTest, public ::testing::WithParamInterface<std::chrono::hours> {};

TEST_P(CoresClock, TimesTheFollowUpAfterStart) {
  const std::chrono::hours offset = GetParam();
  seams_ = fake_seams(world_);
  seams_.watcher_period = 1h;
  seams_.serving_probe_period = 1h;
  seams_.link_follow_up = 50ms;
  seams_.steady_clock = [offset] { return std::chrono::steady_clock::now() + offset; };
  app_ = std::make_unique<AppCommands>(state_, seams_);
  ASSERT_TRUE(app_->start_dhcp());
  EXPECT_TRUE(eventually([&] { return serving_probes() >= 1; })) << "no follow-up after Start";
}

INSTANTIATE_TEST_SUITE_P(Table, CoresClock,
                         ::testing::Values(std::chrono::hours(1000), std::chrono::hours(-1000)),
                         [](const auto& info) { return info.param.count() > 0 ? "ahead" : "behind"; });

// What a probe heard counts only while its run goes on: after Stop, another Start, or a
// server that gave up by itself while it listened, a finding stops nothing and stores
// no block.
enum class Meanwhile { Stopped, StartedAgain, GaveUp };

class AFindingOfARunThatEnded : public ServingWatchTest, public ::testing::WithParamInterface<Meanwhile> {};

TEST_P(AFindingOfARunThatEnded, IsDropped) {
  const Meanwhile meanwhile = GetParam();
  auto held = std::make_shared<Gate>();
  auto listening = std::make_shared<Gate>();
  world([&](FakeWorld& w) {
    w.on_serving_probe = [held, listening] {
      listening->open();
      held->wait();
    };
  });
  serve(1h);
  const std::weak_ptr<ServingWatch> old = inner([](AppStateInner& s) { return s.serving_watch; });
  replug();
  ASSERT_TRUE(listening->wait_for(30s));
  world([](FakeWorld& w) { w.on_serving_probe = nullptr; });
  switch (meanwhile) {
    case Meanwhile::Stopped:
      app_->stop_dhcp();
      break;
    case Meanwhile::StartedAgain:
      app_->stop_dhcp();
      ASSERT_TRUE(app_->start_dhcp());
      break;
    case Meanwhile::GaveUp:
      world([](FakeWorld& w) {
        std::lock_guard lock(w.server_socket->mu);
        w.server_socket->idle_error = kDyingErrno;
      });
      ASSERT_TRUE(wait_until_stopped());
      break;
  }
  // Only the old run's thread, and the state that has not noticed a give-up yet, keep it.
  inner([](AppStateInner& s) { s.dhcp_server.set_cable_reports({}); });
  world([](FakeWorld& w) { w.serving_finding = {ProbeOutcome::ForeignServer, {}, kForeign}; });
  held->open();
  ASSERT_TRUE(eventually([&] { return old.use_count() <= (meanwhile == Meanwhile::GaveUp ? 1 : 0); }))
      << "the old run's thread goes on";

  EXPECT_FALSE(inner([](AppStateInner& s) { return holds_probe_block(s, "eth0"); }));
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_EQ(s.dhcp_running, meanwhile == Meanwhile::StartedAgain);
  if (meanwhile == Meanwhile::GaveUp) {
    ASSERT_TRUE(s.server_error);
    EXPECT_TRUE(s.server_error->starts_with("DHCP stopped unexpectedly")) << *s.server_error;
  } else {
    EXPECT_EQ(s.server_error, std::nullopt);
  }
  EXPECT_EQ(s.failsafe_reason, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, AFindingOfARunThatEnded,
                         ::testing::Values(Meanwhile::Stopped, Meanwhile::StartedAgain, Meanwhile::GaveUp),
                         [](const auto& info) {
                           switch (info.param) {
                             case Meanwhile::Stopped:
                               return "stopped";
                             case Meanwhile::StartedAgain:
                               return "started_again";
                             case Meanwhile::GaveUp:
                               return "gave_up";
                           }
                           return "unknown";
                         });

// Without the right to send ARP the watch probes on, and says so once a run.
TEST_F(ServingWatchTest, WithoutTheRightToSendArpTheWatchProbesOnAndSaysSoOnce) {
  world([](FakeWorld& w) { w.arp_open_error = EPERM; });
  ::testing::internal::CaptureStderr();
  serve(20ms);
  const bool probed = eventually([&] { return serving_probes() >= 3; });
  app_->stop_dhcp();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(probed);
  const std::string line =
      "[failsafe] the server address 192.168.99.1 goes unchecked on eth0: cannot send ARP: Operation not "
      "permitted (os error 1)\n";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

TEST_F(ServingWatchTest, WithTheSimulationSwitchNothingHeardStopsServing) {
  app_->set_simulate_safe_network(true);
  world([](FakeWorld& w) { w.serving_finding = {ProbeOutcome::ForeignServer, {}, kForeign}; });
  serve(20ms);
  replug();
  ASSERT_TRUE(eventually([&] { return serving_probes() >= 3; }));
  EXPECT_TRUE(eventually([&] { return answering(); }));
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_TRUE(s.dhcp_running);
  EXPECT_EQ(s.server_error, std::nullopt);
}

// A DHCPDECLINE from `last` (the client 02:00:00:00:00:<last>) of the address it holds.
std::vector<std::uint8_t> decline_from(std::uint8_t last, Ipv4Addr ip) {
  const std::uint8_t mac[6] = {0x02, 0, 0, 0, 0, last};
  DhcpMessage m = DhcpMessage::make(0x50 + last, {}, {}, {}, {}, mac);
  m.op = kBootRequest;
  m.htype = 1;
  m.set_message_type(DhcpMessageType::Decline);
  m.set_ip_option(dhcp_option::kRequestedIp, ip);
  m.set_ip_option(dhcp_option::kServerId, Ipv4Addr(192, 168, 99, 1));
  return encode_dhcp_message(m).value();
}

// Every free address held for another device: the server runs, and answers nobody new.
TEST_F(ServingWatchTest, APoolHeldForOtherDevicesIsTold) {
  PoolConfigDto pool = app_->get_snapshot().pool;
  pool.range_start = "192.168.99.10";
  pool.range_end = "192.168.99.11";
  ASSERT_TRUE(app_->set_pool_config(pool));
  serve(1h, false);
  ASSERT_TRUE(app_->simulate_assign(AssignRequest{"02:00:00:00:00:02", "cam2"}));
  EXPECT_EQ(app_->poll_status().serving_state, "answering");
  for (const LeaseDto& lease : app_->get_snapshot().leases) {
    const std::uint8_t last = lease.mac.ends_with("01") ? 1 : 2;
    world([&](FakeWorld& w) { w.server_socket->push(decline_from(last, *parse_ipv4(lease.ip))); });
  }
  ASSERT_TRUE(eventually([&] { return app_->poll_status().serving_state == "poolHeld"; }))
      << app_->poll_status().serving_state.value_or("null");
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_TRUE(s.dhcp_running);
  EXPECT_EQ(s.carrier, true);
  EXPECT_EQ(s.serving_state, "poolHeld");
}

}  // namespace
}  // namespace zantry::testing
