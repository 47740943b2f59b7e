// A block the probe found belongs to its cable, and a probe that could not hear the cable
// proves nothing: over the fake machine, with a fake carrier per interface.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/core/startup_internal.h"
#include "apps/desktop/native/core/tests/app_fixture.h"
#include "apps/desktop/native/core/upkeep.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

// The block message, used both as Start's error and as the failsafe reason the window shows.
const std::string kBlockText(kFailsafeBlockMessage);
const NetInterface kEth1{"eth1", Ipv4Addr(10, 9, 0, 1), Ipv4Addr(255, 255, 255, 0), true};

// These helpers drive the fake world, run watcher ticks on the test thread, and read the probe
// counter and the stored failsafe reason.
class ProbeBlock : public CoreTest {
 public:
  AppCommands& app() { return *app_; }
  void world_probe(ProbeOutcome outcome) {
    world([&](FakeWorld& w) { w.probe = outcome; });
  }
  // The interface list as the watcher's next tick finds it.
  void interfaces_now(std::vector<NetInterface> interfaces) {
    world([&](FakeWorld& w) { w.interfaces = std::move(interfaces); });
    interface_watcher_tick(*state_, seams_);
  }

 protected:
  // The world lists all three interfaces before CoreTest::SetUp runs, so whatever the base set-up
  // reads from the world already sees eth1.
  void SetUp() override {
    world([](FakeWorld& w) { w.interfaces = {kEth0, kEth1, kWlan0}; });
    CoreTest::SetUp();
  }
  // Start refused by a foreign server on eth0; the server then goes quiet.
  void block_eth0() {
    world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
    auto r = app_->start_dhcp();
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error(), kBlockText);
    world([](FakeWorld& w) { w.probe = ProbeOutcome::NoForeignServer; });
  }
  int probes() {
    return world([](FakeWorld& w) { return w.probes; });
  }
  // This reads failsafe_reason straight from the inner state, without taking a snapshot.
  std::optional<std::string> reason() {
    return inner([](AppStateInner& s) { return s.failsafe_reason; });
  }
};

// Whatever the user chooses meanwhile, coming back to the cable shows its block again,
// Start is refused and the polls re-check it.
struct AwayCase {
  const char* name;
  // Leaves eth0, or its address, in a way that runs checks of its own.
  std::function<void(ProbeBlock&)> away;   // leaves eth0 (or its address) with checks of its own
  // Chooses eth0 again.
  std::function<void(AppCommands&)> back;  // chooses eth0 again
};

class ABlockStaysWithItsCable : public ProbeBlock, public ::testing::WithParamInterface<AwayCase> {};

// After leaving eth0 and coming back, the snapshot shows the same block with eth0 and
// foreign-server. The next poll then starts exactly one re-check, which hears the server again,
// and Start is still refused.
TEST_P(ABlockStaysWithItsCable, AndShowsAgainWhenItIsChosen) {
  const AwayCase& c = GetParam();
  block_eth0();
  c.away(*this);
  c.back(*app_);
  const AppSnapshot shown = app_->get_snapshot();
  EXPECT_EQ(shown.failsafe_reason, kBlockText);
  ASSERT_TRUE(shown.failsafe_details);
  EXPECT_EQ(shown.failsafe_details->interface_name, "eth0");
  EXPECT_EQ(shown.failsafe_details->dhcp_probe, "foreign-server");

  // The polls re-check it: the server still answers, so it stands.
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  const int before = probes();
  EXPECT_EQ(app_->poll_status().failsafe_reason, kBlockText);
  ASSERT_TRUE(recheck_ended());
  // The probe count rises by one, which shows that the poll itself started the re-check.
  EXPECT_EQ(probes() - before, 1) << "the poll started the block's re-check";
  auto refused = app_->start_dhcp();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kBlockText);
}

// The ASSERT returns only from this helper, so a failed choose is reported but the calling test
// keeps running.
void choose(AppCommands& app, const std::string& name, const std::string& address) {
  auto r = app.select_interface(name, address);
  ASSERT_TRUE(r) << r.error();
}

// pool_on moves the default pool to the given interface and uses the server address as gateway and
// sole DNS, so the result passes reading.
PoolConfigDto pool_on(const std::string& name, const std::string& server) {
  PoolConfigDto pool = pool_to_dto(PoolConfig::default_pool());
  pool.interface_name = name;
  pool.server_ip = server;
  pool.gateway = server;
  pool.dns = {server};
  return pool;
}

void back_to_eth0(AppCommands& app) { choose(app, "eth0", "192.168.99.1"); }

// The same-cable row needs no way back because eth0 stays chosen. A block follows the interface,
// not the server address.
INSTANTIATE_TEST_SUITE_P(
    Table, ABlockStaysWithItsCable,
    ::testing::Values(AwayCase{"AnotherInterface", [](ProbeBlock& t) { choose(t.app(), "eth1", "10.9.0.1"); },
                               back_to_eth0},
                      AwayCase{"AnotherAddressOnTheSameCable",
                               [](ProbeBlock& t) { choose(t.app(), "eth0", "192.168.99.2"); },
                               [](AppCommands&) {}},
                      AwayCase{"AnotherPool",
                               [](ProbeBlock& t) {
                                 auto r = t.app().set_pool_config(pool_on("eth1", "10.9.0.1"));
                                 ASSERT_TRUE(r) << r.error();
                               },
                               [](AppCommands& a) {
                                 auto r = a.set_pool_config(pool_on("eth0", "192.168.99.1"));
                                 ASSERT_TRUE(r) << r.error();
                               }},
                      AwayCase{"AnotherProfile",
                               [](ProbeBlock& t) {
                                 auto saved = t.app().save_profile({"Lab", pool_on("eth1", "10.9.0.1")});
                                 ASSERT_TRUE(saved) << saved.error();
                                 // Applying the first saved profile moves the pool to eth1 through
                                 // the profile path rather than set_pool_config.
                                 ASSERT_TRUE(t.app().apply_profile(saved->profiles.at(0).id));
                               },
                               back_to_eth0},
                      AwayCase{"TheInterfaceGoesAndComesBack",
                               [](ProbeBlock& t) {
                                 // The snapshot taken while eth0 is missing from the list must not
                                 // forget its block.
                                 t.interfaces_now({kEth1, kWlan0});
                                 (void)t.app().get_snapshot();
                                 t.interfaces_now({kEth0, kEth1, kWlan0});
                               },
                               back_to_eth0}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a serving-length probe on the block's own interface that heard nothing with its
// carrier throughout clears it.
struct ClearCase {
  const char* name;
  std::function<void(FakeWorld&)> arrange;
  bool clears;
};

class OnlyALongSilenceOnItsCable : public ProbeBlock, public ::testing::WithParamInterface<ClearCase> {};

// After the block, the arranged world decides what the poll's re-check hears. The reason and
// holds_probe_block must clear together or stand together.
TEST_P(OnlyALongSilenceOnItsCable, ClearsABlock) {
  const ClearCase& c = GetParam();
  block_eth0();
  world([&](FakeWorld& w) { c.arrange(w); });
  app_->poll_status();
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(reason(), c.clears ? std::nullopt : std::optional(kBlockText));
  EXPECT_EQ(inner([](AppStateInner& s) { return holds_probe_block(s, "eth0"); }), !c.clears);
}

// Only silence with the carrier present clears the block. Missing carrier, a probe that could not
// bind, and a server that still answers all leave it standing.
INSTANTIATE_TEST_SUITE_P(
    Table, OnlyALongSilenceOnItsCable,
    ::testing::Values(ClearCase{"SilenceWithCarrier", [](FakeWorld&) {}, true},
                      ClearCase{"NoCarrier", [](FakeWorld& w) { w.no_carrier.insert("eth0"); }, false},
                      ClearCase{"CouldNotListen",
                                [](FakeWorld& w) {
                                  w.probe = ProbeOutcome::Skipped;
                                  w.probe_skip.cause = "bind: Address already in use (os error 98)";
                                },
                                false},
                      ClearCase{"ServerStillAnswers",
                                [](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Choosing eth1 hides eth0's reason. A Start on eth1 that hears silence still leaves eth0's block
// in place, because the silence was on another cable.
TEST_F(ProbeBlock, ASilenceOnAnotherCableLeavesItStanding) {
  block_eth0();
  choose(*app_, "eth1", "10.9.0.1");
  EXPECT_EQ(reason(), std::nullopt) << "eth1 is a clean cable";
  (void)app_->start_dhcp();  // listens the serving time-out on eth1
  // Stopping after the Start keeps the server from running during the later checks.
  app_->stop_dhcp();
  EXPECT_TRUE(inner([](AppStateInner& s) { return holds_probe_block(s, "eth0"); }));
}

// remember_probe_block stores a block from outside. It neither shows it nor bumps failsafe_stores
// unless the block's interface is the pool's.
TEST_F(ProbeBlock, RememberedFromOutsideAndShownOnlyForThePoolsCable) {
  const FailsafeDetails elsewhere{"eth1", "10.9.0.1", "absent", false, "foreign-server", 1};
  const std::uint64_t stores = inner([](AppStateInner& s) { return s.failsafe_stores; });
  inner([&](AppStateInner& s) { remember_probe_block(s, elsewhere); });
  EXPECT_EQ(reason(), std::nullopt) << "the pool is on eth0";
  EXPECT_EQ(inner([](AppStateInner& s) { return s.failsafe_stores; }), stores);

  // The last field, 2, comes back as checked_at_unix, which shows that these details are the ones
  // stored.
  const FailsafeDetails here{"eth0", "192.168.99.1", "absent", false, "foreign-server", 2};
  inner([&](AppStateInner& s) { remember_probe_block(s, here); });
  EXPECT_EQ(reason(), kBlockText);
  const auto shown = inner([](AppStateInner& s) { return s.failsafe_details; });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->interface_name, "eth0");
  EXPECT_EQ(shown->checked_at_unix, 2u);
  EXPECT_GT(inner([](AppStateInner& s) { return s.failsafe_stores; }), stores);
  // Moving to eth1 shows the block remembered for eth1 earlier, so blocks are kept per interface.
  choose(*app_, "eth1", "10.9.0.1");
  EXPECT_EQ(reason(), kBlockText) << "eth1's own block";
}

// Start does not serve on a probe that could not listen to its end, and says why.
struct SkippedStartCase {
  const char* name;
  std::function<void(FakeWorld&)> arrange;
  std::string error;
};

class StartOnASkippedProbe : public ProbeBlock, public ::testing::WithParamInterface<SkippedStartCase> {};

// A probe that could not listen refuses Start with its cause and starts no server. It sets no
// failsafe reason, so it does not count as a block.
TEST_P(StartOnASkippedProbe, IsRefusedWithWhatToDo) {
  const SkippedStartCase& c = GetParam();
  world([&](FakeWorld& w) { c.arrange(w); });
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), c.error);
  EXPECT_FALSE(inner([](AppStateInner& s) { return s.dhcp_server.is_running(); }));
  // The window's check list shows the probe as skipped, and a later check passes it.
  EXPECT_EQ(app_->get_snapshot().failsafe_reason, std::nullopt);
}

// The permission causes, os error 13 and os error 1, add the setcap hint with this process's own
// path from /proc/self/exe. An address already in use gets no hint, and a missing carrier gets a
// message of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, StartOnASkippedProbe,
    ::testing::Values(
        SkippedStartCase{
            "NoCarrier", [](FakeWorld& w) { w.no_carrier.insert("eth0"); },
            "No cable on eth0: plug in the device, then press Start. Zantry must first listen on a "
            "live cable for other DHCP servers."},
        SkippedStartCase{
            "CouldNotListen",
            [](FakeWorld& w) {
              w.probe = ProbeOutcome::Skipped;
              w.probe_skip.cause = "bind: Address already in use (os error 98)";
            },
            "The check could not listen on eth0 (bind: Address already in use (os error 98)), so "
            "DHCP was not started."},
        SkippedStartCase{
            "WithoutTheRights",
            [](FakeWorld& w) {
              w.probe = ProbeOutcome::Skipped;
              w.probe_skip.cause = "bind: Permission denied (os error 13)";
            },
            "The check could not listen on eth0 (bind: Permission denied (os error 13)), so DHCP "
            "was not started: run as root, or give zantry its capabilities: setcap "
            "cap_net_bind_service,cap_net_raw+ep " +
                std::filesystem::read_symlink("/proc/self/exe").string()},
        SkippedStartCase{"WithoutTheRawRight",
                         [](FakeWorld& w) {
                           w.probe = ProbeOutcome::Skipped;
                           w.probe_skip.cause = "SO_BINDTODEVICE: Operation not permitted (os error 1)";
                         },
                         "The check could not listen on eth0 (SO_BINDTODEVICE: Operation not permitted (os "
                         "error 1)), so DHCP was not started: run as root, or give zantry its capabilities: "
                         "setcap cap_net_bind_service,cap_net_raw+ep " +
                             std::filesystem::read_symlink("/proc/self/exe").string()}),
    [](const auto& info) { return std::string(info.param.name); });

// With both a block and no carrier on eth0, Start reports the block rather than the missing cable.
TEST_F(ProbeBlock, ABlockOnACableWithoutCarrierRefusesWithTheBlock) {
  block_eth0();
  world([](FakeWorld& w) { w.no_carrier.insert("eth0"); });
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kBlockText);
}

// A missing carrier on eth1 does not stop a Start on eth0.
TEST_F(ProbeBlock, ACleanLiveCableStillServes) {
  world([](FakeWorld& w) { w.no_carrier.insert("eth1"); });
  auto r = app_->start_dhcp();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->dhcp_running);
}

// While a block's re-check listens, the window goes on: snapshots and other checks are
// stored meanwhile. Only one that can tell as much about the cable (a serving-length probe
// to its end, or a probe that heard a server) voids the re-check's finding.
struct MeanwhileCase {
  const char* name;
  // Runs while the re-check is held.
  std::function<void(ProbeBlock&)> meanwhile;
  // Whether the held re-check, once released, may still clear the block.
  bool clears;
};

class WhileTheRecheckListens : public ProbeBlock, public ::testing::WithParamInterface<MeanwhileCase> {};

// The first hook holds only serving-length checks running off the test thread, which means the
// re-check. Entered shows that it began, and meanwhile then runs while the re-check is held at the
// gate.
TEST_P(WhileTheRecheckListens, OnlyACheckOfItsStandingVoidsIt) {
  const MeanwhileCase& c = GetParam();
  block_eth0();
  auto gate = std::make_shared<Gate>();
  auto entered = std::make_shared<Gate>();
  // Only the re-check's own thread is held; Start's long check runs on this one.
  world([&, test_thread = std::this_thread::get_id()](FakeWorld& w) {
    w.on_check = [gate, entered, test_thread](const FailsafeCheck& check) {
      // Start's long check runs on the test thread, so it must pass straight through or the test
      // would block on its own gate.
      if (check.probe_timeout != kServingProbeTimeout || std::this_thread::get_id() == test_thread) return;
      entered->open();
      gate->wait();
    };
  });
  EXPECT_EQ(app_->poll_status().failsafe_reason, kBlockText);
  // The 30-second bound keeps a missing re-check from hanging the test.
  ASSERT_TRUE(entered->wait_for(30s)) << "no re-check started";
  c.meanwhile(*this);
  // Once released, the held re-check hears silence, so only what meanwhile did decides whether
  // that silence still clears the block.
  world([](FakeWorld& w) { w.probe = ProbeOutcome::NoForeignServer; });
  // A block that stands makes the next poll start another re-check, which would hear the
  // cable quiet now: it is held until the poll has shown what the first one left.
  auto next = std::make_shared<Gate>();
  world([&, test_thread = std::this_thread::get_id()](FakeWorld& w) {
    w.on_check = [next, test_thread](const FailsafeCheck& check) {
      if (check.probe_timeout != kServingProbeTimeout || std::this_thread::get_id() == test_thread) return;
      next->wait();
    };
  });
  // Releasing the first re-check lets it store its finding. Any re-check started after that waits
  // on next.
  gate->open();
  ASSERT_TRUE(recheck_ended());

  // The finding is read from the inner state before the next poll can change it.
  EXPECT_EQ(inner([](AppStateInner& s) { return holds_probe_block(s, "eth0"); }), !c.clears);
  // The window's next poll shows what was found.
  const PollStatus shown = app_->poll_status();
  next->open();
  // Removing the hook keeps later checks in this test from blocking on a gate.
  world([](FakeWorld& w) { w.on_check = nullptr; });
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(shown.failsafe_reason, c.clears ? std::nullopt : std::optional(kBlockText));
}

void snapshots(ProbeBlock& t, int n) {
  // Each snapshot taken during the re-check must still show the block.
  for (int i = 0; i < n; ++i) EXPECT_EQ(t.app().get_snapshot().failsafe_reason, kBlockText);
}

// Snapshots, polls and re-choosing the same pool leave the re-check's finding in force. A snapshot
// or a Start that hears the server voids it, so the block stands.
INSTANTIATE_TEST_SUITE_P(Table, WhileTheRecheckListens,
                         ::testing::Values(MeanwhileCase{"AStreamOfSnapshots",
                                                         [](ProbeBlock& t) { snapshots(t, 5); }, true},
                                           MeanwhileCase{"PollsAndAPoolChange",
                                                         [](ProbeBlock& t) {
                                                           t.app().poll_status();
                                                           choose(t.app(), "eth0", "192.168.99.1");
                                                           t.app().poll_status();
                                                         },
                                                         true},
                                           MeanwhileCase{"ASnapshotThatHearsTheServer",
                                                         [](ProbeBlock& t) {
                                                           t.world_probe(ProbeOutcome::ForeignServer);
                                                           snapshots(t, 1);
                                                         },
                                                         false},
                                           MeanwhileCase{"AStartThatHearsTheServer",
                                                         [](ProbeBlock& t) {
                                                           t.world_probe(ProbeOutcome::ForeignServer);
                                                           ASSERT_FALSE(t.app().start_dhcp());
                                                         },
                                                         false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A re-check that throws still gives its turn back: the next poll starts another, and
// the block clears once the server has gone.
TEST_F(ProbeBlock, ARecheckThatThrowsGivesItsTurnBack) {
  // The hook throws once, on the first active probe after the block, which is the poll's re-check.
  // The exchange to false makes later probes run normally.
  block_eth0();
  auto throws = std::make_shared<std::atomic<bool>>(true);
  world([&](FakeWorld& w) {
    w.on_check = [throws](const FailsafeCheck& check) {
      if (check.active_probe && throws->exchange(false)) throw std::runtime_error("probe blew up");
    };
  });
  EXPECT_EQ(app_->poll_status().failsafe_reason, kBlockText);
  ASSERT_TRUE(recheck_ended());
  // throws turning false shows that the hook saw the re-check.
  EXPECT_FALSE(throws->load()) << "the re-check ran";
  EXPECT_EQ(reason(), kBlockText) << "a failed re-check leaves the block";

  // The second poll must start exactly one new re-check. That re-check hears silence, so the third
  // poll shows no reason.
  const int before = probes();
  app_->poll_status();
  ASSERT_TRUE(recheck_ended());
  EXPECT_EQ(probes() - before, 1) << "the next poll started another re-check";
  EXPECT_EQ(app_->poll_status().failsafe_reason, std::nullopt);
}

}  // namespace
}  // namespace zantry::testing
