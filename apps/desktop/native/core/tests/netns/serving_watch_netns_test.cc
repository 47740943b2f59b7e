// While our server serves, the core keeps listening on the cable, against real servers
// with their default settings: a foreign server that comes onto the cable is heard
// within one period of the serving probe; after a replug nothing is answered until the
// probe has listened, so a foreign server there gets no rival; a clean replug serves on
// with the leases kept.
//
// The cable is a switch (a bridge in "lan") with the core's srv0 (its port up0), the
// foreign server's device and the other devices on it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/tests/fake_world.h"
#include "apps/desktop/native/core/tests/netns/lab_app.h"
#include "components/dhcp/dhcp_server_internal.h"
#include "platform/link_carrier.h"
#include "tests/netns/lab_peers.h"
#include "tests/netns/netns_lab.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kBlockText(kFailsafeBlockMessage);
const std::string kStoppedText =
    "DHCP stopped: another DHCP server (10.60.0.2) answers on srv0. Start works again once it has gone.";

long long seconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

class ServingWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NetnsLab::available()) GTEST_SKIP() << "needs root and iproute2";
    lab_.emplace();
    srv_ = lab_->add_namespace("srv");
    lan_ = lab_->add_namespace("lan");
    lab_->add_veth(srv_, "srv0", lan_, "up0");
    lab_->add_address(srv_, "srv0", "192.168.99.1/24");
    switch_.emplace(*lab_, lan_, "up0");
    foreign_ = switch_->add_device("foreign");
    lab_->add_address(foreign_.ns, foreign_.ifname, "10.60.0.2/24");
    inside_.emplace(srv_);

    ASSERT_NO_FATAL_FAILURE(start_lab_app(world_, seams_, state_, app_));
    auto r = app_->select_interface("srv0", "192.168.99.1");
    ASSERT_TRUE(r) << r.error();
    auto served = app_->start_dhcp();
    ASSERT_TRUE(served) << served.error();
  }

  void TearDown() override {
    if (app_) app_->stop_dhcp();
    inside_.reset();
    switch_.reset();
    lab_.reset();
  }

  std::string scratch(const std::string& name) const { return lab_->scratch_dir() + "/" + name; }

  // dnsmasq with its defaults (it pings an address before it offers it) on the cable.
  pid_t start_dnsmasq(const std::string& range = "10.60.0.100,10.60.0.150,255.255.255.0,2m") {
    const std::string base = scratch("dnsmasq");
    const pid_t pid =
        lab_->spawn(foreign_.ns,
                    {program("dnsmasq"), "--no-daemon", "--conf-file=/dev/null", "--leasefile-ro", "--port=0",
                     "--dhcp-range=" + range, "--interface=" + foreign_.ifname, "--pid-file=" + base + ".pid",
                     "--log-dhcp", "--log-facility=-"},
                    base + ".log");
    if (!eventually([&] { return read_file(base + ".log").find("DHCP, IP range") != std::string::npos; })) {
      throw std::runtime_error("dnsmasq did not start: " + read_file(base + ".log"));
    }
    return pid;
  }

  // A device on the switch asking for a lease until it has one; its events go to the
  // returned file.
  std::string start_device(const std::string& tag) {
    const Device device = switch_->add_device(tag);
    const std::string events = scratch(tag + ".events");
    start_udhcpc(*lab_, device, tag, events, {"-t", "60", "-T", "1"});
    return events;
  }

  // The cable pulled and plugged back at the switch.
  void replug() {
    lab_->ip(lan_, {"link", "set", "up0", "down"});
    ASSERT_TRUE(eventually([&] { return !link_up(); }));
    lab_->ip(lan_, {"link", "set", "up0", "up"});
  }
  bool link_up() {
    auto state = platform::link_carrier_state("srv0");
    return state && state->carrier == platform::LinkCarrier::kUp;
  }

  template <typename F>
  auto inner(F&& f) {
    auto lock = state_->inner.lock();
    return f(*lock);
  }
  bool running() {
    return inner([](AppStateInner& s) { return s.dhcp_server.is_running(); });
  }

  std::optional<NetnsLab> lab_;
  std::optional<Switch> switch_;
  std::optional<NetnsLab::Enter> inside_;
  std::string srv_, lan_;
  Device foreign_;
  std::shared_ptr<FakeWorld> world_ = std::make_shared<FakeWorld>();
  CoreSeams seams_;
  std::shared_ptr<AppState> state_;
  std::optional<AppCommands> app_;
};

// Someone plugs the switch into an office network while we serve; with devices asking
// there, dnsmasq answers the probe late (it pings each address it offers, one at a
// time).
class Arrival : public ServingWatch, public ::testing::WithParamInterface<int> {};

TEST_P(Arrival, AForeignServerThatComesOntoTheCableStopsOursWithin30s) {
  const int asking = GetParam();
  for (int i = 0; i < asking; ++i) start_device(fmt::format("ask{}", i));
  start_dnsmasq();
  const auto arrived = Clock::now();
  ASSERT_TRUE(eventually([&] { return !running(); }, 75s)) << "still serving beside dnsmasq";
  const auto took = Clock::now() - arrived;
  RecordProperty("stopped_after_s", std::to_string(seconds(took)));
  fmt::print("a foreign server's arrival ({} devices asking): serving stopped after {} s\n", asking,
             seconds(took));
  EXPECT_LT(took, 30s);
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_EQ(s.server_error, kStoppedText);
  EXPECT_EQ(s.failsafe_reason, kBlockText);
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "foreign-server");
  EXPECT_FALSE(s.dhcp_running);
}

INSTANTIATE_TEST_SUITE_P(Devices, Arrival, ::testing::Values(0, 3),
                         [](const auto& info) { return fmt::format("{}_asking", info.param); });

// The site's router, at our own server address, comes onto the cable while we serve.
TEST_F(ServingWatch, ADeviceAtOurOwnServerAddressStopsOurs) {
  lab_->add_address(foreign_.ns, foreign_.ifname, "192.168.99.1/24");
  start_dnsmasq("192.168.99.100,192.168.99.150,255.255.255.0,2m");
  const auto arrived = Clock::now();
  ASSERT_TRUE(eventually([&] { return !running(); }, 75s)) << "still serving beside a router at our address";
  const auto took = Clock::now() - arrived;
  fmt::print("a device at our own address: serving stopped after {} s\n", seconds(took));
  EXPECT_LT(took, 30s);
  const AppSnapshot s = app_->get_snapshot();
  ASSERT_TRUE(s.server_error);
  EXPECT_TRUE(s.server_error->starts_with(
      "Another device on srv0 already uses 192.168.99.1, the server address of this pool: choose another server "
      "address, or check the cable."))
      << *s.server_error;
  EXPECT_EQ(s.failsafe_reason, kBlockText);
  EXPECT_FALSE(s.dhcp_running);
}

// The switch is plugged into the office network while the cable is out; on the replug
// we answer nothing, and stop.
TEST_F(ServingWatch, AReplugOntoAForeignServerAnswersNothingAndStops) {
  lab_->ip(lan_, {"link", "set", "up0", "down"});
  ASSERT_TRUE(eventually([&] { return !link_up(); }));
  start_dnsmasq();
  lab_->ip(lan_, {"link", "set", "up0", "up"});
  ASSERT_TRUE(eventually([&] { return link_up(); }));
  // However short the cable was out, the carrier-up shuts the gate; it stays shut, the
  // server stopped, once the probe has heard dnsmasq.
  ASSERT_TRUE(eventually([&] { return !inner([](AppStateInner& s) { return answering(s.dhcp_server); }); }))
      << "the replug was missed";
  const std::string events = start_device("dev1");
  ASSERT_TRUE(eventually([&] { return !running(); }, 30s)) << "still serving beside dnsmasq";
  EXPECT_EQ(app_->get_snapshot().server_error, kStoppedText);
  ASSERT_TRUE(eventually([&] { return read_file(events).find("bound ") != std::string::npos; }, 60s))
      << read_file(events);
  EXPECT_EQ(read_file(events).find("serverid=192.168.99.1 "), std::string::npos) << read_file(events);
}

// A clean replug: after the probe has listened, serving goes on with its table.
TEST_F(ServingWatch, ACleanReplugServesOnWithTheLeasesKept) {
  const std::string first = start_device("dev1");
  ASSERT_TRUE(
      eventually([&] { return read_file(first).find("serverid=192.168.99.1 ") != std::string::npos; }, 60s))
      << read_file(first);
  const auto leases = app_->get_snapshot().leases;
  ASSERT_EQ(leases.size(), 1u);

  replug();
  ASSERT_TRUE(eventually([&] { return link_up(); }));
  ASSERT_TRUE(eventually([&] { return !inner([](AppStateInner& s) { return answering(s.dhcp_server); }); }))
      << "answered on before the probe";
  const auto plugged = Clock::now();
  ASSERT_TRUE(
      eventually([&] { return inner([](AppStateInner& s) { return answering(s.dhcp_server); }); }, 30s));
  fmt::print("clean replug: answering again after {} ms\n",
             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - plugged).count());
  const std::string second = start_device("dev2");
  ASSERT_TRUE(
      eventually([&] { return read_file(second).find("serverid=192.168.99.1 ") != std::string::npos; }, 60s))
      << read_file(second);
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_TRUE(s.dhcp_running);
  EXPECT_EQ(s.server_error, std::nullopt);
  EXPECT_EQ(s.failsafe_reason, std::nullopt);
  ASSERT_EQ(s.leases.size(), 2u);
  const auto kept = std::ranges::find_if(s.leases, [&](const LeaseDto& l) { return l.mac == leases[0].mac; });
  ASSERT_NE(kept, s.leases.end()) << "the first device's lease is gone";
  EXPECT_EQ(kept->ip, leases[0].ip);
}

}  // namespace
}  // namespace zantry::testing
