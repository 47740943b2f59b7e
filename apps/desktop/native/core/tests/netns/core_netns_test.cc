// The application core on a real kernel inside lab namespaces: the real fail-safe
// check, the real server on UDP/67, a real DHCP client and the watcher reading the
// namespace's own interfaces. The test thread enters the server's namespace before
// start-up, so the threads the core starts (watcher, server) live there too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/tests/fake_world.h"
#include "apps/desktop/native/core/tests/netns/lab_app.h"
#include "platform/udp_socket.h"
#include "tests/netns/netns_lab.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

// Builds a two-namespace lab joined by a veth pair, moves the test thread into the server side and
// starts the app there with lab seams from the shared FakeWorld. Each test then drives AppCommands
// and reads its snapshots: the start-up check, a real udhcpc client taking a lease, a foreign
// holder of port 67, and the watcher noticing a veth added and removed. FakeWorld still records
// the fake sharing backend's calls, so tests read them through `with`.
const std::string kScripts = ZANTRY_DHCP_TEST_DIR;
// An OUI of a maker the card-maker table knows.
const std::string kClientMac = "00:03:93:12:34:56";

class CoreNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NetnsLab::available()) GTEST_SKIP() << "needs root and iproute2";
    // Read before the lab exists; TearDown compares it afterwards, skipping the comparison when
    // the file was empty or unreadable.
    resolv_before_ = read_file("/etc/resolv.conf");
    lab_.emplace();
    srv_ = lab_->add_namespace("srv");
    cli_ = lab_->add_namespace("cli");
    cli_if_ = NetnsLab::unique_ifname("zk");
    lab_->add_veth(srv_, "srv0", cli_, cli_if_);
    // The client's fixed MAC is what the lease test later expects back as the lease's MAC.
    lab_->ip(cli_, {"link", "set", "dev", cli_if_, "address", kClientMac});
    lab_->add_address(srv_, "srv0", "192.168.99.1/24");
    inside_.emplace(srv_);

    ASSERT_NO_FATAL_FAILURE(start_lab_app(world_, seams_, state_, app_));
  }

  void TearDown() override {
    // Stops the server while the thread is still inside the namespace. The thread then leaves the
    // namespace before the lab that owns it is destroyed.
    if (app_) app_->stop_dhcp();
    inside_.reset();
    lab_.reset();
    if (!resolv_before_.empty()) {
      EXPECT_EQ(read_file("/etc/resolv.conf"), resolv_before_) << "/etc/resolv.conf was changed";
    }
  }

  std::string scratch(const std::string& name) const { return lab_->scratch_dir() + "/" + name; }

  std::string resolv_before_;
  std::optional<NetnsLab> lab_;
  std::optional<NetnsLab::Enter> inside_;
  std::string srv_, cli_, cli_if_;
  std::shared_ptr<FakeWorld> world_ = std::make_shared<FakeWorld>();
  CoreSeams seams_;
  std::shared_ptr<AppState> state_;
  std::optional<AppCommands> app_;
};

TEST_F(CoreNetns, StartupFindsTheCableAndTheCheckPasses) {
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_EQ(s.pool.interface_name, "srv0");
  EXPECT_EQ(s.pool.server_ip, "192.168.99.1");
  EXPECT_EQ(s.failsafe_reason, std::nullopt);
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->route, "absent");
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "no-foreign-server");
  EXPECT_EQ(s.sharing.platform, "Windows") << "the fake backend's platform";
}

TEST_F(CoreNetns, ClientLeaseAppearsAsLeaseAndDeviceAndStopClearsIt) {
  auto started = app_->start_dhcp();
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(started->dhcp_running);

  // The hostname option is what the lease and device rows must report. Five tries one second apart
  // bound how long the client keeps asking, and the pid file and log stay in the lab's scratch
  // directory.
  lab_->spawn(cli_,
              {"/sbin/udhcpc", "-f", "-i", cli_if_, "-s", kScripts + "/udhcpc_script.sh", "-x",
               "hostname:desk-mac", "-t", "5", "-T", "1", "-p", scratch("udhcpc.pid")},
              scratch("udhcpc.log"));
  AppSnapshot s;
  // Polls the snapshot until a lease appears, printing the client's log on failure.
  ASSERT_TRUE(eventually([&] {
    s = app_->get_snapshot();
    return !s.leases.empty();
  })) << read_file(scratch("udhcpc.log"));
  ASSERT_EQ(s.leases.size(), 1u);
  EXPECT_EQ(s.leases[0].ip, "192.168.99.10");
  EXPECT_EQ(s.leases[0].mac, kClientMac);
  EXPECT_EQ(s.leases[0].hostname, "desk-mac");
  ASSERT_EQ(s.scan_hosts.size(), 1u);
  EXPECT_EQ(s.scan_hosts[0].ip, "192.168.99.10");
  EXPECT_EQ(s.scan_hosts[0].manufacturer, "Apple");
  EXPECT_EQ(s.scan_hosts[0].identification, "desk-mac");
  ASSERT_TRUE(s.failsafe_details);
  EXPECT_EQ(s.failsafe_details->dhcp_probe, "disabled") << "no probe while serving";

  const AppSnapshot stopped = app_->stop_dhcp();
  EXPECT_FALSE(stopped.dhcp_running);
  EXPECT_TRUE(stopped.leases.empty());
  EXPECT_TRUE(stopped.scan_hosts.empty());
}

TEST_F(CoreNetns, HeldPortFailsTheStartAndUndoesNat) {
  // NAT sharing is switched on first, so the failed start must show the backend enabling NAT and
  // then disabling it again.
  ASSERT_TRUE(app_->set_share_config({true, "wan0", std::nullopt, std::nullopt}));
  platform::UdpBindOptions holder_options;
  holder_options.local = {Ipv4Addr(0, 0, 0, 0), 67};
  auto holder = platform::UdpSocket::bind(holder_options);
  ASSERT_TRUE(holder) << holder.error().text;

  auto r = app_->start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "socket error: Address already in use (os error 98) (need Administrator/root to bind UDP/67)?");
  EXPECT_EQ(world_->with([](FakeWorld& w) { return w.share_calls; }),
            (std::vector<std::string>{"enable_nat", "disable_nat"}));
  EXPECT_FALSE(app_->get_snapshot().dhcp_running);
}

TEST_F(CoreNetns, WatcherSeesAnInterfaceComeAndGoWithinOnePeriod) {
  const auto listed = [&](const std::string& name) {
    for (const auto& row : app_->list_interfaces()) {
      if (row.name == name) return true;
    }
    return false;
  };
  ASSERT_TRUE(eventually([&] { return listed("srv0"); }));
  const std::string extra = NetnsLab::unique_ifname("zd");
  lab_->add_veth(srv_, extra, cli_, NetnsLab::unique_ifname("zp"));
  lab_->add_address(srv_, extra, "10.77.0.1/24");
  auto t0 = std::chrono::steady_clock::now();
  // The poll may run up to 3s, but the tighter 2500ms check below bounds how long the watcher took
  // to see the change.
  ASSERT_TRUE(eventually([&] { return listed(extra); }, 3s));
  EXPECT_LE(std::chrono::steady_clock::now() - t0, 2500ms);

  lab_->ip(srv_, {"link", "del", extra});
  t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return !listed(extra); }, 3s));
  EXPECT_LE(std::chrono::steady_clock::now() - t0, 2500ms);
  // Adding and removing the extra interface must not move the pool off the original cable.
  EXPECT_EQ(app_->get_snapshot().pool.interface_name, "srv0");
}

}  // namespace
}  // namespace zantry::testing
