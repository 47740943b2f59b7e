// Starting, stopping and watching the server through the command bodies, over a fake
// machine: the order of start's steps decides what is left running after each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "apps/desktop/native/core/dhcp_commands.h"
#include "apps/desktop/native/core/field_status_source.h"
#include "apps/desktop/native/core/tests/app_fixture.h"
#include "apps/desktop/native/core/upkeep.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

const std::string kBlockText(kFailsafeBlockMessage);
const std::string kAddressInUseText =
    "Another device on eth0 already uses 192.168.99.1, the server address of this pool: choose another server "
    "address, or check the cable.";
const MacAddr kOtherDeviceMac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};

class DhcpCommands : public CoreTest {
 protected:
  // Turns sharing on with "wlan0" as the internet side.
  void enable_sharing() {
    auto r = app_->set_share_config(ShareConfigDto{true, "wlan0", std::nullopt, std::nullopt});
    ASSERT_TRUE(r) << r.error();
  }
  std::vector<std::string> share_calls() {
    return world([](FakeWorld& w) { return w.share_calls; });
  }
  void clear_share_calls() {
    world([](FakeWorld& w) {
      w.share_calls.clear();
      return 0;
    });
  }
};

struct StartCase {
  const char* name;
  std::function<void(AppStateInner&, FakeWorld&)> arrange;  // both locked
  bool sharing;
  std::string error;
  std::vector<std::string> share_calls;  // backend calls made by start_dhcp
};

class StartDhcpOutcomes : public DhcpCommands, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartDhcpOutcomes, AnswersAndLeavesNothingRunning) {
  const StartCase& c = GetParam();
  if (c.sharing) enable_sharing();
  if (c.arrange) inner([&](AppStateInner& s) { world([&](FakeWorld& w) { c.arrange(s, w); }); });
  inner([](AppStateInner& s) {
    s.server_error = "old death";
    return 0;
  });
  clear_share_calls();

  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), c.error);
  EXPECT_EQ(share_calls(), c.share_calls);
  // Looked at directly: a snapshot command could stop a server left running.
  EXPECT_FALSE(inner([](AppStateInner& s) { return s.dhcp_server.is_running(); }));
  EXPECT_EQ(inner([](AppStateInner& s) { return s.server_error; }), std::nullopt)
      << "cleared even when the start fails";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartDhcpOutcomes,
    ::testing::Values(StartCase{"PoolRefused",
                                [](AppStateInner& s, FakeWorld&) {
                                  s.pool_config.range_end = Ipv4Addr(192, 168, 100, 5);
                                },
                                false,
                                "pool addresses must be in the same /24 for this MVP slice",
                                {}},
                      StartCase{"ForeignServerBlocks",
                                [](AppStateInner&, FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; },
                                true,
                                kBlockText,
                                {}},
                      StartCase{"AnotherDeviceUsesTheServerAddress",
                                [](AppStateInner&, FakeWorld& w) {
                                  w.arp->add_device(Ipv4Addr(192, 168, 99, 1), kOtherDeviceMac);
                                },
                                true,
                                kAddressInUseText,
                                {}},
                      StartCase{"SharingSettingsRefused",
                                [](AppStateInner& s, FakeWorld&) {
                                  // The pool moves onto the uplink, so both ends of sharing are one cable.
                                  s.pool_config.interface_name = "wlan0";
                                },
                                true,
                                "uplink and downlink must be different interfaces",
                                {}},
                      StartCase{"NatFails",
                                [](AppStateInner&, FakeWorld& w) { w.nat_fails = true; },
                                true,
                                "NAT apply failed: nat boom",
                                {"enable_nat"}},
                      StartCase{"ServerStartFails",
                                [](AppStateInner&, FakeWorld& w) { w.socket = SocketMode::Unusable; },
                                true,
                                "socket error: Bad file descriptor (os error 9)",
                                {"enable_nat", "disable_nat"}},
                      StartCase{"IcsFailsAfterServerStarted",
                                [](AppStateInner&, FakeWorld& w) { w.ics_fails = true; },
                                true,
                                "NAT apply failed: ics boom",
                                {"enable_nat", "enable_ics", "disable_nat"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Start serves when nobody else answers ARP for the server address: our own frames do
// not count, and without the right to send ARP the check is skipped, as is the
// probe's with the simulation switch.
struct AddressCheckCase {
  const char* name;
  std::function<void(FakeWorld&)> arrange;
  bool simulate;
  int arp_opens;
};

class StartServesBeside : public DhcpCommands, public ::testing::WithParamInterface<AddressCheckCase> {};

TEST_P(StartServesBeside, TheServerAddressCheck) {
  const AddressCheckCase& c = GetParam();
  world([&](FakeWorld& w) {
    if (c.arrange) c.arrange(w);
    w.arp_opens = 0;
  });
  if (c.simulate) app_->set_simulate_safe_network(true);
  auto r = app_->start_dhcp();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->dhcp_running);
  EXPECT_EQ(world([](FakeWorld& w) { return w.arp_opens; }), c.arp_opens);
  if (c.arp_opens > 0 && !world([](FakeWorld& w) { return w.arp_open_error.has_value(); })) {
    EXPECT_EQ(world([](FakeWorld& w) { return w.arp->requests(); }),
              std::vector<Ipv4Addr>{Ipv4Addr(192, 168, 99, 1)});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartServesBeside,
    ::testing::Values(
        AddressCheckCase{"a_quiet_cable", {}, false, 1},
        AddressCheckCase{"our_own_hardware_address",
                         [](FakeWorld& w) { w.arp->add_device(Ipv4Addr(192, 168, 99, 1), w.arp->mac); },
                         false, 1},
        AddressCheckCase{"no_right_to_send_arp", [](FakeWorld& w) { w.arp_open_error = EPERM; }, false, 1},
        AddressCheckCase{"the_simulation_switch",
                         [](FakeWorld& w) { w.arp->add_device(Ipv4Addr(192, 168, 99, 1), kOtherDeviceMac); },
                         true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DhcpCommands, StartupPoolInsideTheRangeIsRefusedAtFirstStart) {
  world([](FakeWorld& w) {
    w.interfaces = {{"eth0", Ipv4Addr(192, 168, 99, 20), Ipv4Addr(255, 255, 255, 0), true}};
  });
  start();
  EXPECT_EQ(inner([](AppStateInner& s) { return s.pool_config.server_ip; }), Ipv4Addr(192, 168, 99, 20));
  EXPECT_EQ(inner([](AppStateInner& s) { return s.dhcp_server.pool(); }), PoolConfig::default_pool());
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "server IP must not fall inside the assignable pool range");
}

TEST_F(DhcpCommands, BlockTextIsTheSnapshotsReason) {
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().size(), 206u);
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_FALSE(s.dhcp_running);
  EXPECT_EQ(s.failsafe_reason, r.error());
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "foreign-server");
}

TEST_F(DhcpCommands, StartsWithSharingAndRefusesASecondStart) {
  enable_sharing();
  auto r = app_->start_dhcp();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->dhcp_running);
  EXPECT_EQ(r->sharing.nat_status, "active");
  EXPECT_EQ(world([](FakeWorld& w) { return w.probes; }), 2) << "start-up and start both probe";

  auto again = app_->start_dhcp();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "DHCP server is already running");
  EXPECT_TRUE(app_->get_snapshot().dhcp_running);
}

TEST_F(DhcpCommands, SimulationStartsOnAnyNetworkAndTurningItOffOnTheUplinkStops) {
  world([](FakeWorld& w) { w.route = RouteStatus::Present; });
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  const AppSnapshot on = app_->set_simulate_safe_network(true);
  EXPECT_TRUE(on.failsafe_reason == std::nullopt && on.failsafe_details == std::nullopt);
  enable_sharing();
  auto started = app_->start_dhcp();
  ASSERT_TRUE(started) << started.error();
  clear_share_calls();

  const AppSnapshot off = app_->set_simulate_safe_network(false);
  EXPECT_FALSE(off.dhcp_running);
  EXPECT_EQ(off.failsafe_reason, kBlockText);
  ASSERT_TRUE(off.failsafe_details);
  EXPECT_EQ(off.failsafe_details->dhcp_probe, "disabled") << "checked while the server ran";
  EXPECT_EQ(off.server_error, std::nullopt);
  EXPECT_EQ(share_calls(), (std::vector<std::string>{"restore_ics", "disable_nat"}));
}

// The window's notice asks from the GTK thread, which must never wait for a command.
TEST_F(DhcpCommands, RunningNowAnswersAtOnceOrNotAtAll) {
  // The server's own threads take the state now and then: an answer may take a few asks.
  EXPECT_TRUE(eventually([&] { return dhcp_running_now(*state_) == false; }));
  ASSERT_TRUE(app_->start_dhcp());
  EXPECT_TRUE(eventually([&] { return dhcp_running_now(*state_) == true; }));
  auto held = state_->inner.lock();
  EXPECT_EQ(dhcp_running_now(*state_), std::nullopt) << "while a command holds the state";
}

TEST_F(DhcpCommands, SimulateAssignNormalisesTheAddress) {
  auto stopped = app_->simulate_assign({"aa-bb-cc-dd-ee-ff", "cam"});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "DHCP server is not running");
  ASSERT_TRUE(app_->start_dhcp());
  auto bad = app_->simulate_assign({"aa:bb:cc:dd:ee", std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid MAC");
  auto r = app_->simulate_assign({"aa-bb-cc-dd-ee-ff", "cam"});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->leases.size(), 1u);
  EXPECT_EQ(r->leases[0].mac, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(r->leases[0].ip, "192.168.99.10");
  EXPECT_EQ(app_->stop_dhcp().leases.size(), 0u);
}

// A server that gives up (20 hard socket errors) is noticed by each of its three
// observers in the same way.
class ServerDeath : public DhcpCommands, public ::testing::WithParamInterface<const char*> {
 protected:
  std::optional<std::string> notice() {
    const std::string how = GetParam();
    if (how == "get_snapshot") return app_->get_snapshot().server_error;
    if (how == "poll_status") return app_->poll_status().server_error;
    return inner([](AppStateInner& s) {
      check_server_exit(s);
      return s.server_error;
    });
  }
};

TEST_P(ServerDeath, IsNoticedOnceAndStaysUntilTheNextStart) {
  enable_sharing();
  world([](FakeWorld& w) { w.socket = SocketMode::Dying; });
  ASSERT_TRUE(app_->start_dhcp());
  ASSERT_TRUE(wait_until_stopped());
  clear_share_calls();

  const std::string expected =
      "DHCP stopped unexpectedly (Network is down (os error 100)). Internet sharing was switched off \u2014 press Start to run it again.";
  EXPECT_EQ(notice(), expected);
  EXPECT_EQ(share_calls(), (std::vector<std::string>{"restore_ics", "disable_nat"}));
  const AppSnapshot after = app_->stop_dhcp();
  EXPECT_EQ(after.sharing.nat_status, "armed");

  clear_share_calls();
  EXPECT_EQ(notice(), expected) << "a second look changes nothing";
  EXPECT_TRUE(share_calls().empty());

  world([](FakeWorld& w) { w.socket = SocketMode::Idle; });
  auto restarted = app_->start_dhcp();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(restarted->server_error, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Observers, ServerDeath,
                         ::testing::Values("get_snapshot", "poll_status", "check_server_exit"));

// poll_status checks without the lock, and so does the re-check that a poll starts on a
// block that the probe found; whatever changes or is stored meanwhile makes the held
// check's outcome stale. `route` empty: no details. `blocked`: Start's probe found a
// foreign server first, so the held check is the block's re-check (its long probe meets
// no server); otherwise it is the poll's own, without the probe. `meanwhile` may lock
// the state itself, to change one thing without a check.
struct PollRace {
  const char* name;
  std::function<void(AppCommands&, FakeWorld&, AppState&)> meanwhile;
  std::optional<std::string> reason;
  std::optional<std::string> route;
  std::string probe;
  bool blocked = false;
};

class PollStatusRace : public DhcpCommands, public ::testing::WithParamInterface<PollRace> {};

TEST_P(PollStatusRace, KeepsTheOutcomeOnlyWhenNothingChanged) {
  const PollRace& c = GetParam();
  if (c.blocked) {
    world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
    ASSERT_FALSE(app_->start_dhcp());
  }
  auto gate = std::make_shared<Gate>();
  auto entered = std::make_shared<Gate>();
  auto held_probed = std::make_shared<std::atomic<bool>>(false);
  world([&](FakeWorld& w) {
    w.route = RouteStatus::Unknown;  // what the held check will find
    w.probe = ProbeOutcome::NoForeignServer;
    w.on_check = [gate, entered, held_probed](const FailsafeCheck& check) {
      held_probed->store(check.active_probe);
      entered->open();
      gate->wait();
    };
    return 0;
  });
  const int probes_before = world([](FakeWorld& w) { return w.probes; });

  PollStatus polled;
  std::thread poller([&] { polled = app_->poll_status(); });
  if (!entered->wait_for(30s)) {
    gate->open();
    poller.join();
    FAIL() << "no check was held";
  }
  world([](FakeWorld& w) {
    w.on_check = nullptr;
    w.route = RouteStatus::Absent;
    return 0;
  });
  if (c.meanwhile) c.meanwhile(*app_, *world_, *state_);
  const int probes_meanwhile = world([](FakeWorld& w) { return w.probes; });
  gate->open();
  poller.join();
  ASSERT_TRUE(recheck_ended());

  EXPECT_EQ(held_probed->load(), c.blocked) << "only the re-check of a probe's block probes";
  EXPECT_EQ(world([](FakeWorld& w) { return w.probes; }), probes_meanwhile)
      << "nothing probes after the gate";
  EXPECT_GE(probes_meanwhile, probes_before);
  // The poll answers what it stored; a block's re-check stores after the poll's answer.
  const PollStatus stored = inner([](AppStateInner& s) { return build_poll_status(s); });
  if (c.blocked) {
    EXPECT_EQ(polled.failsafe_reason, kBlockText) << "the poll answers the block it found";
  }
  const PollStatus& shown = c.blocked ? stored : polled;
  EXPECT_EQ(shown.failsafe_reason, c.reason);
  ASSERT_EQ(shown.failsafe_details.has_value(), c.route.has_value());
  if (c.route) {
    EXPECT_EQ(shown.failsafe_details->route, *c.route);
    EXPECT_EQ(shown.failsafe_details->dhcp_probe, c.probe);
  }
}

// Meanwhile: a scan's refresh probes and meets the foreign server.
void scan_finds_a_server(AppCommands& a, FakeWorld& w, AppState&) {
  w.with([](FakeWorld& x) { x.probe = ProbeOutcome::ForeignServer; });
  ASSERT_TRUE(a.refresh_scan("eth0", "192.168.99.1", "255.255.255.0"));
}

// Meanwhile: the pool is stored but refused by validation, so nothing is checked or stored.
void pool_changes_without_a_check(AppCommands& a, FakeWorld&, AppState&) {
  ASSERT_FALSE(a.select_interface("eth0", "192.168.99.20"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PollStatusRace,
    ::testing::Values(
        PollRace{"Unchanged", nullptr, kBlockText, "unknown", "disabled"},
        PollRace{"PoolAddressChanged",
                 [](AppCommands& a, FakeWorld&, AppState&) {
                   ASSERT_TRUE(a.select_interface("eth0", "192.168.99.2"));
                 },
                 std::nullopt, "absent", "no-foreign-server"},
        PollRace{"InterfaceRenamed",
                 [](AppCommands& a, FakeWorld&, AppState&) {
                   ASSERT_TRUE(a.select_interface("eth0 ", "192.168.99.1"));
                 },
                 std::nullopt, "absent", "no-foreign-server"},
        PollRace{"PoolChangedWithoutACheck", pool_changes_without_a_check, std::nullopt, "absent",
                 "no-foreign-server"},
        PollRace{"SimulationSwitchedOn",
                 [](AppCommands& a, FakeWorld&, AppState&) { a.set_simulate_safe_network(true); },
                 std::nullopt, std::nullopt, ""},
        PollRace{"ServerStarted", [](AppCommands& a, FakeWorld&, AppState&) { ASSERT_TRUE(a.start_dhcp()); },
                 std::nullopt, "absent", "no-foreign-server"},
        // Same pool, but a scan's refresh probed and found a foreign server meanwhile.
        PollRace{"ProbingCheckStored", scan_finds_a_server, kBlockText, "absent", "foreign-server"},
        // The re-check's long probe met no server, which clears the probe's verdict (the
        // route still blocks).
        PollRace{"BlockedUnchanged", nullptr, kBlockText, "unknown", "no-foreign-server", true},
        // The scan's probe met the foreign server again: the block stays.
        PollRace{"BlockedAndFoundAgain", scan_finds_a_server, kBlockText, "absent", "foreign-server", true},
        // Each of the rest changes one thing only; the re-check's outcome is dropped, so
        // the block of Start stands as it was stored.
        PollRace{"BlockedOtherCheckStored",
                 [](AppCommands& a, FakeWorld&, AppState&) { a.get_snapshot(); },  // short probe: keeps it
                 kBlockText, "absent", "foreign-server", true},
        PollRace{"BlockedPoolChangedWithoutACheck", pool_changes_without_a_check, kBlockText, "absent",
                 "foreign-server", true},
        PollRace{"BlockedInterfaceRenamedWithoutACheck",
                 [](AppCommands&, FakeWorld&, AppState& st) {
                   st.inner.lock()->pool_config.interface_name = "eth0 ";
                 },
                 kBlockText, "absent", "foreign-server", true},
        PollRace{
            "BlockedSimulationSwitchedOnWithoutAStore",
            [](AppCommands&, FakeWorld&, AppState& st) { st.inner.lock()->simulate_safe_network = true; },
            kBlockText, "absent", "foreign-server", true},
        PollRace{"BlockedServerStartedWithoutACheck",
                 [](AppCommands&, FakeWorld&, AppState& st) {
                   ASSERT_TRUE(
                       st.inner.lock()->dhcp_server.start_with_socket(std::make_unique<FakeSocket>()));
                 },
                 kBlockText, "absent", "foreign-server", true}),
    [](const auto& info) { return std::string(info.param.name); });

// While the pool keeps the interface a block of the probe was found for, whatever its
// address, each poll answers the stored block and starts its re-check: a server that
// still answers, or a probe that cannot run, leaves the block standing. For another
// interface the polls check without the probe. The route and OS hint follow the checks
// either way.
struct ProbeBlockCase {
  const char* name;
  std::function<void(AppStateInner&)> after_block;  // state locked
  ProbeOutcome probe;                               // what a probe meets after the block
  bool probes;                                      // the polls' re-checks probe
  std::string dhcp_probe;                           // as the stored state shows it
  bool found_time;                                  // the block's own check time stays
};

class PollAfterAProbeBlock : public DhcpCommands, public ::testing::WithParamInterface<ProbeBlockCase> {};

TEST_P(PollAfterAProbeBlock, KeepsItForItsInterfaceWhateverTheAddress) {
  const ProbeBlockCase& c = GetParam();
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  ASSERT_FALSE(app_->start_dhcp());
  const AppSnapshot blocked = app_->get_snapshot();
  ASSERT_TRUE(blocked.failsafe_details);
  const std::uint64_t found_at = blocked.failsafe_details->checked_at_unix;
  if (c.after_block) inner([&](AppStateInner& s) { c.after_block(s); });
  world([&](FakeWorld& w) {
    w.route = RouteStatus::Unknown;
    w.os_dhcp_hint = true;
    w.probe = c.probe;
    w.now += 10s;
  });
  const int probes = world([](FakeWorld& w) { return w.probes; });

  for (int poll = 0; poll < 2; ++poll) {
    EXPECT_EQ(app_->poll_status().failsafe_reason, kBlockText) << "failsafeOk false";
    ASSERT_TRUE(recheck_ended());
    const PollStatus p = inner([](AppStateInner& s) { return build_poll_status(s); });
    EXPECT_EQ(p.failsafe_reason, kBlockText) << "failsafeOk false";
    ASSERT_TRUE(p.failsafe_details);
    EXPECT_EQ(p.failsafe_details->dhcp_probe, c.dhcp_probe) << poll;
    EXPECT_EQ(p.failsafe_details->checked_at_unix, c.found_time ? found_at : found_at + 10) << poll;
    EXPECT_EQ(p.failsafe_details->route, "unknown") << "taken from the poll's check or its re-check";
    EXPECT_TRUE(p.failsafe_details->os_dhcp_hint);
  }
  EXPECT_EQ(world([](FakeWorld& w) { return w.probes; }) - probes, c.probes ? 2 : 0);
  EXPECT_FALSE(app_->start_dhcp()) << "still refused";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PollAfterAProbeBlock,
    ::testing::Values(
        ProbeBlockCase{"ServerStillAnswers", nullptr, ProbeOutcome::ForeignServer, true, "foreign-server",
                       false},
        ProbeBlockCase{"ProbeSkipped", nullptr, ProbeOutcome::Skipped, true, "foreign-server", true},
        ProbeBlockCase{"OtherAddress",
                       [](AppStateInner& s) { s.pool_config.server_ip = Ipv4Addr(192, 168, 99, 2); },
                       ProbeOutcome::ForeignServer, true, "foreign-server", false},
        ProbeBlockCase{"OtherInterface", [](AppStateInner& s) { s.pool_config.interface_name = "eth1"; },
                       ProbeOutcome::ForeignServer, false, "disabled", false}),
    [](const auto& info) { return std::string(info.param.name); });

using CoreAction = std::function<void(AppCommands&, const std::shared_ptr<AppState>&, const CoreSeams&)>;

// Every check whose probe meets a foreign server sets the block. Once that server has
// gone, only a probe that listened the serving time-out and met nothing clears it:
// Start's, and the re-check that a poll or a status-page request starts. A shorter probe's silence (many
// servers answer late) and a skipped probe, in every check, leave it standing.
struct ProbeCheckCase {
  const char* name;
  CoreAction check;
  bool listens_long;
  // The poll probes only in the re-check of a block, so it cannot set the first one.
  bool probes_unblocked = true;
};

class AProbeBlock : public DhcpCommands, public ::testing::WithParamInterface<ProbeCheckCase> {};

TEST_P(AProbeBlock, IsSetByAnyProbeAndClearedOnlyByALongSilence) {
  const ProbeCheckCase& c = GetParam();
  auto check = [&](ProbeOutcome meets) {
    world([&](FakeWorld& w) { w.probe = meets; });
    c.check(*app_, state_, seams_);
    EXPECT_TRUE(recheck_ended());
    return inner([](AppStateInner& s) {
      return std::tuple(s.failsafe_reason, s.failsafe_details, s.dhcp_server.is_running());
    });
  };

  if (!c.probes_unblocked) {
    world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
    ASSERT_FALSE(app_->start_dhcp());
  }
  auto [reason, details, running] = check(ProbeOutcome::ForeignServer);
  EXPECT_EQ(reason, kBlockText);
  ASSERT_TRUE(details);
  EXPECT_EQ(details->dhcp_probe, "foreign-server");

  const int probes = world([](FakeWorld& w) { return w.probes; });
  std::tie(reason, details, running) = check(ProbeOutcome::Skipped);
  EXPECT_GT(world([](FakeWorld& w) { return w.probes; }), probes) << "it probed";
  EXPECT_EQ(reason, kBlockText) << "a skipped probe cannot tell that the server has gone";
  ASSERT_TRUE(details);
  EXPECT_EQ(details->dhcp_probe, "foreign-server");
  EXPECT_FALSE(running);

  std::tie(reason, details, running) = check(ProbeOutcome::NoForeignServer);
  ASSERT_TRUE(details);
  if (c.listens_long) {
    EXPECT_EQ(reason, std::nullopt);
    EXPECT_EQ(details->dhcp_probe, "no-foreign-server");
  } else {
    EXPECT_EQ(reason, kBlockText) << "a short probe may miss a server that answers late";
    EXPECT_EQ(details->dhcp_probe, "foreign-server");
    EXPECT_FALSE(running);
  }
  // A poll's re-check clears what is left of it.
  app_->poll_status();
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(app_->poll_status().failsafe_reason, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AProbeBlock,
    ::testing::Values(
        ProbeCheckCase{"Poll", [](AppCommands& a, const auto&, const CoreSeams&) { a.poll_status(); }, true,
                       false},
        ProbeCheckCase{"Start", [](AppCommands& a, const auto&, const CoreSeams&) { (void)a.start_dhcp(); },
                       true},
        ProbeCheckCase{"GetSnapshot", [](AppCommands& a, const auto&, const CoreSeams&) { a.get_snapshot(); },
                       false},
        ProbeCheckCase{"SelectInterface",
                       [](AppCommands& a, const auto&, const CoreSeams&) {
                         ASSERT_TRUE(a.select_interface("eth0", "192.168.99.1"));
                       },
                       false},
        ProbeCheckCase{"ScanRefresh",
                       [](AppCommands& a, const auto&, const CoreSeams&) {
                         ASSERT_TRUE(a.refresh_scan("eth0", "192.168.99.1", "255.255.255.0"));
                       },
                       false},
        ProbeCheckCase{"StatusPageRequest",
                       [](AppCommands&, const std::shared_ptr<AppState>& state, const CoreSeams& seams) {
                         AppFieldStatusSource(state, seams).collect_field_status();
                       },
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// The re-check listens on a thread of its own: while it is held, polls and the status
// page answer (a poll that waited for it would never answer here), and no second one
// starts; once it has ended, the next poll starts another.
TEST_F(DhcpCommands, WhileABlocksRecheckListensCommandsAnswerAndNoSecondStarts) {
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  ASSERT_FALSE(app_->start_dhcp());
  auto gate = std::make_shared<Gate>();
  auto entered = std::make_shared<Gate>();
  auto armed = std::make_shared<std::atomic<bool>>(true);
  world([&](FakeWorld& w) {
    w.probe = ProbeOutcome::NoForeignServer;
    // Holds the first check with the probe from here on: the re-check the poll starts.
    w.on_check = [gate, entered, armed](const FailsafeCheck& check) {
      if (!check.active_probe || !armed->exchange(false)) return;
      entered->open();
      gate->wait();
    };
  });
  const auto probing = [&] {
    return world([](FakeWorld& w) {
      return std::ranges::count_if(w.checks, [](const FailsafeCheck& c) { return c.active_probe; });
    });
  };
  const auto before = probing();
  // Runs `call` on a thread of its own; true once it has answered, the gate still shut.
  const auto answers = [&](auto call) {
    auto answered = std::async(std::launch::async, call);
    const bool in_time = answered.wait_for(30s) == std::future_status::ready;
    if (!in_time) gate->open();  // let it end, so the test can
    return in_time;
  };

  std::optional<std::string> reason;
  ASSERT_TRUE(answers([&] { reason = app_->poll_status().failsafe_reason; }));
  EXPECT_EQ(reason, kBlockText);
  if (!entered->wait_for(30s)) {
    gate->open();
    FAIL() << "the poll started no re-check";
  }
  for (int poll = 0; poll < 3; ++poll) {
    ASSERT_TRUE(answers([&] { reason = app_->poll_status().failsafe_reason; })) << poll;
    EXPECT_EQ(reason, kBlockText);
  }
  EXPECT_EQ(probing() - before, 1) << "one re-check at a time";
  // The status page, asking every 2 s while it is open, answers from the stored state
  // too: a check of its own would void the re-check's outcome each time.
  const std::size_t checks = world([](FakeWorld& w) { return w.checks.size(); });
  for (int request = 0; request < 3; ++request) {
    ASSERT_TRUE(answers([&] {
      reason = AppFieldStatusSource(state_, seams_).collect_field_status().failsafe_reason;
    })) << request;
    EXPECT_EQ(reason, kBlockText);
  }
  EXPECT_EQ(world([](FakeWorld& w) { return w.checks.size(); }), checks) << "the status page checked";

  gate->open();
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(probing() - before, 1) << "one re-check at a time";
  EXPECT_EQ(app_->poll_status().failsafe_reason, std::nullopt) << "the re-check's silence clears the block";
  EXPECT_EQ(AppFieldStatusSource(state_, seams_).collect_field_status().failsafe_reason, std::nullopt);
}

// The threads that listen on the cable start as start-up's do, and one that cannot start
// says so with the same text: Start then does not serve (nobody would listen beside the
// server), and a block's re-check leaves the block standing and its turn free, so the
// next poll starts one.
class AThreadThatCannotStart : public DhcpCommands {
 protected:
  // The core's next copy of the seams fails, as a thread that cannot start does.
  void fail_the_next_thread() {
    failing_.arm(
        [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
  }
  void SetUp() override {
    DhcpCommands::SetUp();
    seams_.default_route = failing_;
    app_ = std::make_unique<AppCommands>(state_, seams_);
  }
  FailingCopy failing_{fake_seams(world_).default_route};
};

TEST_F(AThreadThatCannotStart, ForTheWatchStartDoesNotServe) {
  enable_sharing();
  fail_the_next_thread();
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to spawn thread");
  EXPECT_FALSE(failing_.armed()) << "the watch's copy was never made";
  EXPECT_FALSE(inner([](AppStateInner& s) { return s.dhcp_server.is_running() || s.serving_watch; }));
  EXPECT_EQ(share_calls().back(), "disable_nat") << "sharing is undone";
  EXPECT_TRUE(app_->start_dhcp()) << "the next Start serves";
}

TEST_F(AThreadThatCannotStart, ForABlocksRecheckTheNextPollStartsOne) {
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  ASSERT_FALSE(app_->start_dhcp());
  world([](FakeWorld& w) { w.probe = ProbeOutcome::NoForeignServer; });
  fail_the_next_thread();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app_->poll_status().failsafe_reason, kBlockText);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[failsafe] re-check of the block not started: failed to spawn thread\n"),
            std::string::npos)
      << said;
  EXPECT_FALSE(inner([](AppStateInner& s) { return s.block_recheck_running; }));
  const int probes = world([](FakeWorld& w) { return w.probes; });
  (void)app_->poll_status();
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(world([](FakeWorld& w) { return w.probes; }) - probes, 1) << "this poll started the re-check";
  EXPECT_EQ(app_->poll_status().failsafe_reason, std::nullopt) << "its silence clears the block";
}

// Only the check right before serving and the re-check of a probe's block listen for the
// long time-out; every other check with the probe keeps the short one. `act` null: the
// check of start-up.
struct TimeoutCase {
  const char* name;
  std::function<void(AppCommands&, const std::shared_ptr<FakeWorld>&)> arrange;
  CoreAction act;
  std::chrono::nanoseconds timeout;
};

class ProbeTimeout : public DhcpCommands, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ProbeTimeout, OnlyStartAndTheBlocksRecheckListenLong) {
  const TimeoutCase& c = GetParam();
  if (c.arrange) c.arrange(*app_, world_);
  const std::size_t before = c.act ? world([](FakeWorld& w) { return w.checks.size(); }) : 0;
  if (c.act) c.act(*app_, state_, seams_);
  ASSERT_TRUE(recheck_ended());
  const std::vector<FailsafeCheck> checks = world([&](FakeWorld& w) {
    return std::vector<FailsafeCheck>(w.checks.begin() + static_cast<std::ptrdiff_t>(before),
                                      c.act ? w.checks.end() : w.checks.begin() + 1);
  });
  std::size_t probing = 0;
  for (const FailsafeCheck& check : checks) {
    if (!check.active_probe) continue;
    ++probing;
    EXPECT_EQ(check.probe_timeout, c.timeout);
  }
  EXPECT_GE(probing, 1u) << "the command ran no check with the probe";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeTimeout,
    ::testing::Values(
        TimeoutCase{"StartUp", nullptr, nullptr, kFailsafeProbeTimeout},
        TimeoutCase{"GetSnapshot", nullptr,
                    [](AppCommands& a, const auto&, const CoreSeams&) { a.get_snapshot(); },
                    kFailsafeProbeTimeout},
        TimeoutCase{"PollOnAProbeBlock",
                    [](AppCommands& a, const std::shared_ptr<FakeWorld>& w) {
                      w->with([](FakeWorld& fw) { fw.probe = ProbeOutcome::ForeignServer; });
                      ASSERT_FALSE(a.start_dhcp());
                    },
                    [](AppCommands& a, const auto&, const CoreSeams&) { a.poll_status(); },
                    kServingProbeTimeout},
        TimeoutCase{"SetPoolConfig", nullptr,
                    [](AppCommands& a, const auto&, const CoreSeams&) {
                      ASSERT_TRUE(a.set_pool_config(a.get_snapshot().pool));
                    },
                    kFailsafeProbeTimeout},
        TimeoutCase{"SelectInterface", nullptr,
                    [](AppCommands& a, const auto&, const CoreSeams&) {
                      ASSERT_TRUE(a.select_interface("eth0", "192.168.99.1"));
                    },
                    kFailsafeProbeTimeout},
        TimeoutCase{"ApplyProfile", nullptr,
                    [](AppCommands& a, const auto&, const CoreSeams&) {
                      auto saved = a.save_profile({"Here", std::nullopt});
                      ASSERT_TRUE(saved) << saved.error();
                      ASSERT_TRUE(a.apply_profile(saved->profiles.back().id));
                    },
                    kFailsafeProbeTimeout},
        TimeoutCase{"ScanRefresh", nullptr,
                    [](AppCommands& a, const auto&, const CoreSeams&) {
                      ASSERT_TRUE(a.refresh_scan("eth0", "192.168.99.1", "255.255.255.0"));
                    },
                    kFailsafeProbeTimeout},
        TimeoutCase{
            "SimulationOff",
            [](AppCommands& a, const std::shared_ptr<FakeWorld>&) { a.set_simulate_safe_network(true); },
            [](AppCommands& a, const auto&, const CoreSeams&) { a.set_simulate_safe_network(false); },
            kFailsafeProbeTimeout},
        TimeoutCase{"StatusPageRequest", nullptr,
                    [](AppCommands&, const std::shared_ptr<AppState>& state, const CoreSeams& seams) {
                      AppFieldStatusSource(state, seams).collect_field_status();
                    },
                    kFailsafeProbeTimeout},
        TimeoutCase{"StatusPageOnAProbeBlock",
                    [](AppCommands& a, const std::shared_ptr<FakeWorld>& w) {
                      w->with([](FakeWorld& fw) { fw.probe = ProbeOutcome::ForeignServer; });
                      ASSERT_FALSE(a.start_dhcp());
                    },
                    [](AppCommands&, const std::shared_ptr<AppState>& state, const CoreSeams& seams) {
                      AppFieldStatusSource(state, seams).collect_field_status();
                    },
                    kServingProbeTimeout},
        TimeoutCase{"Start", nullptr,
                    [](AppCommands& a, const auto&, const CoreSeams&) { ASSERT_TRUE(a.start_dhcp()); },
                    kServingProbeTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DhcpCommands, PollStatusWhileRunningOrSimulatingChecksNothing) {
  ASSERT_TRUE(app_->start_dhcp());
  const std::size_t checks = world([](FakeWorld& w) { return w.checks.size(); });
  world([](FakeWorld& w) { w.route = RouteStatus::Present; });
  const PollStatus running = app_->poll_status();
  EXPECT_EQ(running.failsafe_reason, std::nullopt);
  app_->stop_dhcp();
  app_->set_simulate_safe_network(true);
  const std::size_t after_switch = world([](FakeWorld& w) { return w.checks.size(); });
  EXPECT_EQ(after_switch, checks);
  const PollStatus simulating = app_->poll_status();
  EXPECT_EQ(simulating.failsafe_details, std::nullopt);
  EXPECT_EQ(world([](FakeWorld& w) { return w.checks.size(); }), checks);
}

TEST_F(DhcpCommands, PollStatusChecksRouteWithoutProbe) {
  const PollStatus p = app_->poll_status();
  const FailsafeCheck last = world([](FakeWorld& w) { return w.checks.back(); });
  EXPECT_FALSE(last.active_probe);
  EXPECT_EQ(last.interface_name, "eth0");
  ASSERT_TRUE(p.failsafe_details);
  EXPECT_EQ(p.failsafe_details->dhcp_probe, "disabled");
  ASSERT_EQ(p.interfaces.size(), 2u);
  EXPECT_EQ(p.interfaces[0].name, "eth0");
}

}  // namespace
}  // namespace zantry::testing
