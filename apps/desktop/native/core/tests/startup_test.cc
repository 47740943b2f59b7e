// Start-up from the machine's interfaces, the profiles fallback, and the watcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <sched.h>
#include <unistd.h>

#include "apps/desktop/native/core/startup_internal.h"
#include "apps/desktop/native/core/tests/app_fixture.h"
#include "apps/desktop/native/core/upkeep.h"
#include "tests/support/full_file_system.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

class Startup : public CoreTest {
 protected:
  // Seams whose next start holds its first check on `gate_` once the check has its
  // outcome; later checks pass. The gate opens at the end of the test at the latest.
  void hold_first_check() {
    world([gate = gate_, checks = checks_](FakeWorld& w) {
      w.on_check = [gate, checks](const FailsafeCheck&) {
        if (checks->fetch_add(1) == 0) gate->wait();
      };
    });
    seams_ = fake_seams(world_);
    seams_.watcher_period = std::chrono::hours(1);
  }

  void TearDown() override {
    gate_->open();
    CoreTest::TearDown();
  }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<std::atomic<int>> checks_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(Startup, PoolOnTheFirstInterfaceWithAnAddress) {
  const NetInterface bare{"aaa0", {}, {}, false};
  world([&](FakeWorld& w) { w.interfaces = {bare, kWlan0, kEth0}; });
  start();
  const AppSnapshot s = inner([](AppStateInner& st) { return build_snapshot(st); });
  EXPECT_EQ(s.pool.interface_name, "wlan0");
  EXPECT_EQ(s.pool.server_ip, "10.0.0.5");
  EXPECT_EQ(s.pool.subnet_mask, "255.255.255.0") << "the mask stays the default";
  EXPECT_EQ(s.pool.range_start, "192.168.99.10");
  EXPECT_EQ(s.interfaces.size(), 3u);
  EXPECT_FALSE(s.dhcp_running);
  EXPECT_EQ(s.sharing.downlink_iface, "wlan0") << "sharing follows the start-up pool";
  EXPECT_EQ(s.sharing.lan_cidr, "10.0.0.0/24");
  // The first check ran before start_app returned, with the probe.
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->interface_name, "wlan0");
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "no-foreign-server");
  EXPECT_EQ(s.failsafe_details->checked_at_unix, 1'750'000'000u);
}

TEST_F(Startup, NoInterfaceKeepsTheDefaultPoolAndTheServerRefusesIt) {
  world([](FakeWorld& w) { w.interfaces = {{"eth9", {}, {}, false}}; });
  start();
  const PoolConfig pool = inner([](AppStateInner& st) { return st.pool_config; });
  EXPECT_EQ(pool, PoolConfig::default_pool());
  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "interface name is required");
}

TEST_F(Startup, SuggestedUplinkWaitsForTheFirstTick) {
  auto gate = std::make_shared<Gate>();
  world([&](FakeWorld& w) {
    w.interfaces = {kEth0, kWlan0};
    w.default_route = "wlan0";
  });
  // Hold the watcher's first tick inside its unlocked listing.
  seams_ = fake_seams(world_);
  seams_.watcher_period = std::chrono::hours(1);
  auto list = seams_.list_interfaces;
  auto calls = std::make_shared<std::atomic<int>>(0);
  seams_.list_interfaces = [list, gate, calls] {
    if (calls->fetch_add(1) == 1) gate->wait();
    return list();
  };
  auto started = start_app(seams_);
  ASSERT_TRUE(started);
  state_ = *started;
  app_ = std::make_unique<AppCommands>(state_, seams_);
  // Commands go on while the watcher lists.
  EXPECT_EQ(app_->get_snapshot().suggested_uplink, std::nullopt);
  gate->open();
  ASSERT_TRUE(wait_for_uplink("wlan0"));
  EXPECT_EQ(app_->get_snapshot().suggested_uplink, "wlan0");
}

// The program's window as start-up sees it: it asks to be shown once the first check
// has ended, and notes whether the check was still held on its gate at that moment.
struct FakeShell {
  std::atomic<bool> check_released{false};
  std::atomic<bool> shown{false};
  std::atomic<bool> shown_early{false};
  void show() {
    shown_early = !check_released;
    shown = true;
  }
};

TEST_F(Startup, TheWindowShowsOnlyOnceTheFirstCheckHasStoredItsOutcome) {
  // The first check is held on a gate after its probe; later checks pass.
  auto gate = std::make_shared<Gate>();
  auto checks = std::make_shared<std::atomic<int>>(0);
  world([&](FakeWorld& w) {
    w.probes = 0;
    w.on_check = [gate, checks](const FailsafeCheck&) {
      if (checks->fetch_add(1) == 0) gate->wait();
    };
  });
  seams_ = fake_seams(world_);
  seams_.watcher_period = std::chrono::hours(1);
  auto begun = begin_app(seams_);
  ASSERT_TRUE(begun) << begun.error();
  state_ = begun->state;
  app_ = std::make_unique<AppCommands>(state_, seams_);

  // Start-up went on while the check runs: the window is built and asks to be shown,
  // and the page's first command goes in.
  auto shell = std::make_shared<FakeShell>();
  std::future<AppSnapshot> first_command;
  struct Release {
    std::shared_ptr<Gate> gate;
    ~Release() { gate->open(); }
  } release{gate};
  begun->first_check->when_done([shell] { shell->show(); });
  first_command = std::async(std::launch::async, [this] { return app_->get_snapshot(); });
  ASSERT_TRUE(eventually([&] { return checks->load() >= 1; }));
  EXPECT_EQ(checks->load(), 1) << "the page's command waits for the first check";
  // A foreign server that answers from now on is heard only by checks after the first.
  world([](FakeWorld& w) { w.probe = ProbeOutcome::ForeignServer; });
  EXPECT_FALSE(shell->shown);

  shell->check_released = true;
  gate->open();
  ASSERT_TRUE(eventually([&] { return shell->shown.load(); }));
  EXPECT_FALSE(shell->shown_early) << "shown while the first check still ran";
  const AppSnapshot first = first_command.get();
  ASSERT_TRUE(first.failsafe_details);
  EXPECT_EQ(first.failsafe_details->dhcp_probe, "foreign-server")
      << "the first snapshot probes after the check";
  EXPECT_EQ(world([](FakeWorld& w) { return w.probes; }), 2);

  // A window built after the check has ended is shown at once.
  bool late = false;
  begun->first_check->when_done([&] { late = true; });
  EXPECT_TRUE(late);
}

// Runs `f` on a thread of its own and gives its result, or nothing when it has not
// returned within `limit`: a start that hangs fails its test instead of the suite (the
// thread is then left behind).
template <typename F>
std::optional<std::invoke_result_t<F>> returns_within(std::chrono::milliseconds limit, F f) {
  auto result = std::make_shared<std::promise<std::invoke_result_t<F>>>();
  std::future<std::invoke_result_t<F>> future = result->get_future();
  std::thread([result, f = std::move(f)]() mutable { result->set_value(f()); }).detach();
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Waits for `inner` without ever blocking on it, so a holder that never lets go fails
// the test instead of hanging it.
bool locks_within(AppState& state, std::chrono::milliseconds limit) {
  return eventually([&] { return state.inner.try_lock().has_value(); }, limit, 1ms);
}

TEST_F(Startup, AFirstCheckThatThrowsStillShowsTheWindowAndEndsTheStart) {
  auto throwing = std::make_shared<std::atomic<bool>>(true);
  world([throwing](FakeWorld& w) {
    w.on_check = [throwing](const FailsafeCheck&) {
      if (*throwing) throw std::runtime_error("the probe's socket went away");
    };
  });
  seams_ = fake_seams(world_);
  seams_.watcher_period = std::chrono::hours(1);

  auto begun = begin_app(seams_);
  ASSERT_TRUE(begun) << begun.error();
  auto shell = std::make_shared<FakeShell>();
  begun->first_check->when_done([shell] { shell->show(); });
  EXPECT_TRUE(eventually([&] { return shell->shown.load(); })) << "the window stayed hidden";

  auto started = returns_within(30s, [seams = seams_] { return start_app(seams); });
  ASSERT_TRUE(started) << "start_app did not return";
  ASSERT_TRUE(*started) << started->error();
  state_ = **started;
  app_ = std::make_unique<AppCommands>(state_, seams_);
  // The network is left unjudged, and the next check judges it.
  EXPECT_FALSE(inner([](AppStateInner& st) { return st.failsafe_details.has_value(); }));
  *throwing = false;
  const AppSnapshot s = app_->get_snapshot();
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "no-foreign-server");
}

TEST_F(Startup, WhatWaitsForTheFirstCheckMayLockTheState) {
  hold_first_check();
  auto begun = begin_app(seams_);
  ASSERT_TRUE(begun) << begun.error();
  state_ = begun->state;

  // Subscribed while the check runs: called on the check's thread, which must have let
  // go of `inner` by then (it could never take it otherwise).
  enum Outcome { Waiting, Locked, NeverLocked };
  auto outcome = std::make_shared<std::atomic<Outcome>>(Waiting);
  begun->first_check->when_done(
      [state = state_, outcome] { *outcome = locks_within(*state, 30s) ? Locked : NeverLocked; });
  ASSERT_TRUE(eventually([&] { return checks_->load() >= 1; }));
  gate_->open();
  ASSERT_TRUE(eventually([&] { return *outcome != Waiting; }, 60s)) << "never called";
  EXPECT_EQ(*outcome, Locked) << "called while the check still held the state";

  // Subscribed after it: called at once, here.
  bool late = false;
  begun->first_check->when_done([&] { late = locks_within(*state_, 30s); });
  EXPECT_TRUE(late);
}

// A std::mutex that can run a step of the test right after the first unlock made on the
// test's thread: a finish() that marked itself done and took the callback in two steps
// would be caught between them.
class GateMutex {
 public:
  static inline thread_local std::function<void()> after_first_unlock;
  void lock() { mutex_.lock(); }
  void unlock() {
    mutex_.unlock();
    if (auto step = std::exchange(after_first_unlock, nullptr)) step();
  }

 private:
  std::mutex mutex_;
};

// Whenever the window's callback is given, before, during or after the check's
// finish, it runs exactly once: on the check's thread, or at once on the caller's.
TEST(FirstCheckOrder, TheCallbackRunsOnceWheneverItIsGiven) {
  enum class Given { Before, During, After };
  for (Given given : {Given::Before, Given::During, Given::After}) {
    BasicFirstCheck<GateMutex> check;
    int runs = 0;
    auto then = [&runs] { ++runs; };
    if (given == Given::Before) check.when_done(then);
    if (given == Given::During) GateMutex::after_first_unlock = [&] { check.when_done(then); };
    check.finish();
    GateMutex::after_first_unlock = nullptr;
    if (given == Given::After) check.when_done(then);
    EXPECT_EQ(runs, 1) << static_cast<int>(given);
  }
}

// Runs `f` on one CPU at a real-time priority, while every thread it starts gets the
// normal one: those threads run only once `f` waits (or ends). Without the right to that
// priority (a run not as root), `f` just runs.
template <typename F>
void ahead_of_its_threads(F f) {
  cpu_set_t all;
  sched_param normal{};
  const int policy = ::sched_getscheduler(0);
  ::sched_getparam(0, &normal);
  if (::sched_getaffinity(0, sizeof all, &all) != 0) return f();
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  sched_param first{};
  first.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) return f();
  if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &first) != 0) {
    ::sched_setaffinity(0, sizeof all, &all);
    return f();
  }
  f();
  ::sched_setscheduler(0, policy, &normal);
  ::sched_setaffinity(0, sizeof all, &all);
}

TEST_F(Startup, BeginAppReturnsWithTheFirstCheckHoldingTheState) {
  hold_first_check();

  // A check thread that had not taken the lock yet when begin_app returned would
  // otherwise be seen only now and then: it may start at once on another core.
  std::expected<StartingApp, std::string> begun = std::unexpected(std::string("not run"));
  bool held = false;
  ahead_of_its_threads([&] {
    begun = begin_app(seams_);
    held = begun && !begun->state->inner.try_lock();
  });
  ASSERT_TRUE(begun) << begun.error();
  state_ = begun->state;
  EXPECT_TRUE(held) << "begin_app returned before the first check held the state";

  ASSERT_TRUE(eventually([&] { return checks_->load() >= 1; }));
  EXPECT_FALSE(state_->inner.try_lock()) << "let go while the check runs";
  gate_->open();
  EXPECT_TRUE(locks_within(*state_, 30s));
  EXPECT_EQ(checks_->load(), 1);
}

TEST_F(Startup, WatcherReplacesListAndUplinkEveryPeriod) {
  start(50ms);
  ASSERT_TRUE(wait_for_uplink("wlan0"));
  world([](FakeWorld& w) {
    w.interfaces = {};
    w.default_route = std::nullopt;
  });
  ASSERT_TRUE(wait_for_uplink(std::nullopt));
  // A tick reads the list and the route one after the other: the change may fall between.
  EXPECT_TRUE(eventually([&] { return app_->list_interfaces().empty(); }))
      << "an empty list replaces the old one too";
  EXPECT_EQ(app_->get_snapshot().pool.interface_name, "eth0") << "a tick changes no pool";
}

// Each of start-up's threads (the first check's, then the watcher's) has its own copy of
// the seams, and a copy that cannot allocate fails like a thread that cannot start.
TEST_F(Startup, AThreadThatCannotStartFailsTheStartWithOneText) {
  const std::pair<const char*, std::function<void()>> throwers[] = {
      {"no memory", [] { throw std::bad_alloc(); }},
      {"no thread",
       [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
      {"anything else", [] { throw 7; }},
  };
  for (const int thread : {0, 1}) {
    for (const auto& [name, thrower] : throwers) {
      CoreSeams seams = fake_seams(world_);
      seams.watcher_period = std::chrono::hours(1);
      FailingCopy failing(seams.default_route);
      seams.default_route = failing;
      failing.arm(thrower, thread);
      std::expected<std::shared_ptr<AppState>, std::string> started = std::unexpected(std::string("threw"));
      EXPECT_NO_THROW(started = start_app(seams)) << name << " " << thread;
      ASSERT_FALSE(started) << name << " " << thread;
      EXPECT_EQ(started.error(), "failed to spawn thread") << name << " " << thread;
      EXPECT_FALSE(failing.armed()) << name << " " << thread << ": the thread's copy was never made";
    }
  }
}

class StartupProfiles : public CoreTest {
 protected:
  void SetUp() override {
    file_ = dir_ / "profiles.json";
    const std::filesystem::path file = file_;
    world([file](FakeWorld& w) { w.open_profiles = [file] { return open_profile_store_at(file); }; });
  }
  ScratchDir scratch_{"zantry-core"};
  std::filesystem::path dir_ = scratch_.path(), file_;
};

TEST_F(StartupProfiles, SavedProfileComesBackAtTheNextStart) {
  start();
  auto saved = app_->save_profile({"Bench", std::nullopt});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->profiles.size(), 1u);
  start();
  const AppSnapshot s = app_->get_snapshot();
  ASSERT_EQ(s.profiles.size(), 1u);
  EXPECT_EQ(s.profiles[0].name, "Bench");
  EXPECT_EQ(s.profiles[0].id, saved->profiles[0].id);
  EXPECT_EQ(s.profiles[0].pool.interface_name, "eth0");
}

// A file that is there but does not read stays as it is, and the run says so: one line
// at start-up, and a refusal of every change, so no save is lost silently.
TEST_F(StartupProfiles, ADamagedFileIsNeverWrittenAndEveryChangeIsRefused) {
  const std::string damaged = "{\"version\": 1, \"profiles\": [{\"id\":\"a\",\"id\":\"b\"}]}";
  std::ofstream(file_, std::ios::binary) << damaged;
  ::testing::internal::CaptureStderr();
  start();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[profiles] could not read " + file_.string() + " (duplicate field `id`)"),
            std::string::npos)
      << log;
  const std::string refusal =
      "Saved profiles could not be read from " + file_.string() +
      " (duplicate field `id`); nothing was saved. Fix or remove that file, then try again.";
  EXPECT_EQ(app_->get_snapshot().profiles_error, refusal) << "not said before the first change";
  auto saved = app_->save_profile({"Lost", std::nullopt});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), refusal);
  auto renamed = app_->rename_profile({"a", "Renamed"});
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), refusal);
  auto deleted = app_->delete_profile("a");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), refusal);
  EXPECT_TRUE(app_->get_snapshot().profiles.empty());
  EXPECT_EQ(app_->get_snapshot().profiles_error, refusal);
  EXPECT_EQ(read_file(file_), damaged);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "something was left beside";
}

// A save the disk has no room for answers its error and lists nothing that is not on
// disk, so the page (which shows the next snapshot) never offers a profile that is lost
// at exit.
TEST_F(StartupProfiles, ASaveWithoutRoomListsNothingThatIsNotOnDisk) {
  start();
  ASSERT_TRUE(app_->save_profile({"Kept", std::nullopt}));
  const std::string kept = read_file(file_);
  std::expected<AppSnapshot, std::string> saved;
  {
    FileSizeLimit full(kept.size());
    saved = app_->save_profile({"Lost", std::nullopt});
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "io: File too large (os error 27)");
  const AppSnapshot s = app_->get_snapshot();
  ASSERT_EQ(s.profiles.size(), 1u);
  EXPECT_EQ(s.profiles[0].name, "Kept");
  EXPECT_EQ(read_file(file_), kept);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "something was left beside";
}

// The file mended while the program runs, as the refusal asks: the next change loads it
// and goes on it, and the snapshot lists what was loaded and no longer refuses.
TEST_F(StartupProfiles, AMendedFileIsTakenUpByTheNextChange) {
  std::ofstream(file_, std::ios::binary) << "{\"version\": 1, \"profiles\": [";
  start();
  ASSERT_TRUE(app_->get_snapshot().profiles_error);
  const std::string kept =
      R"({"version":1,"profiles":[{"id":"prof-7","name":"Camera kit","interfaceName":"eth0",)"
      R"("serverIp":"10.0.0.1","subnetMask":"255.255.255.0","gateway":null,"dns":[],)"
      R"("rangeStart":"10.0.0.10","rangeEnd":"10.0.0.20","leaseTimeSecs":3600}]})";
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << kept;
  auto saved = app_->save_profile({"Bench", std::nullopt});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->profiles.size(), 2u);
  EXPECT_EQ(saved->profiles[0].name, "Camera kit");
  EXPECT_EQ(saved->profiles[1].name, "Bench");
  EXPECT_EQ(saved->profiles_error, std::nullopt);
}

}  // namespace
}  // namespace zantry::testing
