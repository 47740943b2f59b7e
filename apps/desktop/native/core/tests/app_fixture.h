// A started application core over a fake machine, for the core tests and benchmarks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/tests/fake_world.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {

inline const NetInterface kEth0{"eth0", Ipv4Addr(192, 168, 99, 1), Ipv4Addr(255, 255, 255, 0), true};
inline const NetInterface kWlan0{"wlan0", Ipv4Addr(10, 0, 0, 5), Ipv4Addr(255, 255, 255, 0), true};

inline std::shared_ptr<FakeWorld> default_world() {
  auto world = std::make_shared<FakeWorld>();
  world->interfaces = {kEth0, kWlan0};
  world->default_route = "wlan0";
  return world;
}

class CoreTest : public ::testing::Test {
 protected:
  // Starts the core over `world_`; the watcher's first tick runs at once, later ones
  // only when a test shortens the period.
  void start(std::chrono::milliseconds watcher_period = std::chrono::hours(1)) {
    if (app_) app_->stop_dhcp();
    seams_ = fake_seams(world_);
    seams_.watcher_period = watcher_period;
    auto started = start_app(seams_);
    ASSERT_TRUE(started) << started.error();
    state_ = *started;
    app_ = std::make_unique<AppCommands>(state_, seams_);
  }

  void SetUp() override { start(); }

  void TearDown() override {
    if (app_) app_->stop_dhcp();
  }

  // Waits until a watcher tick has stored `uplink`.
  bool wait_for_uplink(const std::optional<std::string>& uplink,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (state_->inner.lock()->default_route_uplink == uplink) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  template <typename F>
  auto inner(F&& f) {
    auto lock = state_->inner.lock();
    return f(*lock);
  }

  template <typename F>
  auto world(F&& f) {
    return world_->with(std::forward<F>(f));
  }

  // Runs the server until its thread has given up.
  bool wait_until_stopped(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (!inner([](AppStateInner& s) { return s.dhcp_server.is_running(); })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until no block's re-check runs.
  bool recheck_ended(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return eventually([&] { return !inner([](AppStateInner& s) { return s.block_recheck_running; }); }, limit,
                      std::chrono::milliseconds(2));
  }

  std::shared_ptr<FakeWorld> world_ = default_world();
  CoreSeams seams_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<AppCommands> app_;
};

}  // namespace zantry::testing
