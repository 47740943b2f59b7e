// The fail-safe check against real sockets and a real kernel, inside namespaces built
// by the test: "host" runs the check, "peer" is the far end of the cable.
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/dhcp_message.h"
#include "components/failsafe/failsafe_check.h"
#include "components/failsafe/net_interface.h"
#include "components/failsafe/tests/printers.h"
#include "platform/link_carrier.h"
#include "platform/process.h"
#include "platform/udp_socket.h"
#include "tests/netns/netns_lab.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::eventually;
using testing::read_file;
using namespace std::chrono_literals;
using testing::NetnsLab;

// The address SetUp gives cable0 in the host namespace. Passing it as the server address means the
// pool's own address sits on the probed interface.
const Ipv4Addr kHost(10, 70, 0, 1);

// Each test builds a fresh pair of namespaces joined by a veth cable. With no lab available, SetUp
// skips before creating anything, so `lab_` stays empty.
class FailsafeNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
    lab_.emplace();
    host_ = lab_->add_namespace("host");
    peer_ = lab_->add_namespace("peer");
    lab_->add_veth(host_, "cable0", peer_, "peer0");
    lab_->add_address(host_, "cable0", "10.70.0.1/24");
    lab_->add_address(peer_, "peer0", "10.70.0.2/24");
  }

  // dnsmasq as a foreign DHCP server on `ifname` of `ns`; returns its log path once it
  // serves.
  std::string start_dhcp_server(const std::string& ns, const std::string& ifname, const std::string& range) {
    // A missing dnsmasq throws instead of skipping, so these tests fail loudly rather than pass
    // silently.
    auto dnsmasq = platform::find_system_program("dnsmasq");
    if (!dnsmasq) throw std::runtime_error("dnsmasq is missing (dnsmasq-base)");
    const std::string base = lab_->scratch_dir() + "/dnsmasq-" + ifname;
    // --port=0 turns off dnsmasq's DNS side, and --no-ping makes it offer at once. Its output is
    // captured in the .log file that the loop below polls and that tests search for DHCPDISCOVER
    // lines.
    lab_->spawn(ns,
                {*dnsmasq, "--no-daemon", "--conf-file=/dev/null", "--leasefile-ro", "--port=0", "--no-ping",
                 "--dhcp-range=" + range, "--interface=" + ifname, "--pid-file=" + base + ".pid",
                 "--log-dhcp", "--log-facility=-"},
                base + ".log");
    // Waits up to 600 × 50 ms = 30 s for the range banner. Until it appears, a probe could miss an
    // offer that should count.
    for (int i = 0; i < 600; ++i) {
      if (read_file(base + ".log").find("DHCP, IP range") != std::string::npos) return base + ".log";
      std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("dnsmasq did not start: " + read_file(base + ".log"));
  }

  // Only the probe call is timed, so `took` leaves out namespace entry. The skip details are
  // dropped, and tests that need them call probe() directly.
  ProbeOutcome probe_from_host(const std::string& ifname, Ipv4Addr server,
                               std::chrono::nanoseconds* took = nullptr) {
    // The probe's socket work happens in host_ through this guard, which is why the caller's
    // namespace does not matter.
    NetnsLab::Enter inside(host_);
    auto start = std::chrono::steady_clock::now();
    auto outcome = SystemFailsafeSubchecks().probe(ifname, server, kFailsafeProbeTimeout).outcome;
    if (took) *took = std::chrono::steady_clock::now() - start;
    return outcome;
  }

  // Optional, so a skipped SetUp never constructs a lab and teardown has nothing to remove.
  std::optional<NetnsLab> lab_;
  std::string host_, peer_;
};

// Broadcasts one datagram to port 68 out of peer0 every `gap` until stopped.
class Chatter {
 public:
  // The thread enters `ns`, binds a broadcast socket on peer0, then sends the datagrams in turn (i
  // % size) every `gap` until stopped. `datagrams` must not be empty.
  Chatter(const std::string& ns, std::vector<std::vector<std::uint8_t>> datagrams,
          std::chrono::milliseconds gap)
      : thread_([this, ns, datagrams = std::move(datagrams), gap] {
          NetnsLab::Enter inside(ns);
          platform::UdpBindOptions options;
          options.broadcast = true;
          options.device = "peer0";
          auto socket = platform::UdpSocket::bind(options);
          // If the bind fails, the thread ends at once and sent() stays 0, which the chatty-peer
          // test's EXPECT_GT would catch.
          if (!socket) return;
          // stop_ is checked before each send, so after the destructor sets it the join waits at
          // most one send and one `gap`.
          for (std::size_t i = 0; !stop_; ++i) {
            if (socket->send_to(datagrams[i % datagrams.size()], {Ipv4Addr(255, 255, 255, 255), 68})) ++sent_;
            std::this_thread::sleep_for(gap);
          }
        }) {}
  ~Chatter() {
    stop_ = true;
    thread_.join();
  }
  int sent() const { return sent_; }

 private:
  // stop_ and sent_ are declared before thread_, so they are initialised before the lambda that
  // reads them starts running.
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// Builds a reply with op BOOTREPLY, xid 7 and the hardware address that the log check in
// ForeignServerOnTheCableBlocks expects in the probe's DISCOVER. A null `server_id` leaves the
// server identifier option out. value() throws if encoding fails.
std::vector<std::uint8_t> reply(DhcpMessageType type, std::optional<Ipv4Addr> server_id) {
  const std::uint8_t chaddr[6] = {0x02, 0x5A, 0x4E, 0x54, 0x52, 0x59};
  DhcpMessage m = DhcpMessage::make(7, {}, {10, 70, 0, 120}, {}, {}, chaddr);
  m.op = kBootReply;
  m.set_message_type(type);
  if (server_id) m.set_ip_option(dhcp_option::kServerId, *server_id);
  return encode_dhcp_message(m).value();
}

// End-to-end case: the dnsmasq log proves the DISCOVER crossed the cable. With the probe on, the
// report marks a foreign server but no route risk and no OS hint, and that is enough to produce a
// block message.
TEST_F(FailsafeNetns, ForeignServerOnTheCableBlocks) {
  auto log = start_dhcp_server(peer_, "peer0", "10.70.0.100,10.70.0.150,255.255.255.0,2m");
  EXPECT_EQ(probe_from_host("cable0", kHost), ProbeOutcome::ForeignServer);
  EXPECT_NE(read_file(log).find("DHCPDISCOVER(peer0) 02:5a:4e:54:52:59"), std::string::npos)
      << read_file(log);

  NetnsLab::Enter inside(host_);
  // The last field switches the probe on. With false, as in DefaultRouteThroughTheCableIsPresent,
  // the report shows Disabled.
  auto report = run_failsafe_check({"cable0", kHost, kFailsafeProbeTimeout, true});
  EXPECT_EQ(report,
            (FailsafeReport{true, false, false, RouteStatus::Absent, ProbeOutcome::ForeignServer, {}}));
  EXPECT_TRUE(failsafe_block_message(report));
}

// With nobody answering, the bounds check that the probe listens for the full timeout but ends
// well before 2 s.
TEST_F(FailsafeNetns, QuietCableEndsAfterOneTimeout) {
  std::chrono::nanoseconds took{};
  EXPECT_EQ(probe_from_host("cable0", kHost, &took), ProbeOutcome::NoForeignServer);
  EXPECT_GE(took, 790ms) << "it listened for the whole timeout";
  EXPECT_LT(took, 2s) << "it did not wait for the long probe's resends";

  NetnsLab::Enter inside(host_);
  auto report = run_failsafe_check({"cable0", kHost, kFailsafeProbeTimeout, true});
  EXPECT_EQ(report,
            (FailsafeReport{false, false, false, RouteStatus::Absent, ProbeOutcome::NoForeignServer, {}}));
  EXPECT_FALSE(failsafe_block_message(report));
}

// The probe leaves and listens by the pool's interface only, so a DHCP server behind
// another interface of the same machine neither answers nor counts.
TEST_F(FailsafeNetns, ServerBehindAnotherInterfaceDoesNotCount) {
  // A second cable from host to an "office" namespace with its own dnsmasq. Probing wifi0 finds
  // that server, while probing cable0 must not hear it.
  auto office = lab_->add_namespace("office");
  lab_->add_veth(host_, "wifi0", office, "office0");
  lab_->add_address(host_, "wifi0", "10.80.0.7/24");
  lab_->add_address(office, "office0", "10.80.0.1/24");
  start_dhcp_server(office, "office0", "10.80.0.100,10.80.0.150,255.255.255.0,2m");

  EXPECT_EQ(probe_from_host("wifi0", Ipv4Addr(10, 80, 0, 7)), ProbeOutcome::ForeignServer);
  EXPECT_EQ(probe_from_host("cable0", kHost), ProbeOutcome::NoForeignServer);
}

// Three ways to skip: port 68 already held, an interface that does not exist, and an empty name.
// The sleep then gives dnsmasq time to log anything before the test asserts that no DISCOVER
// arrived.
TEST_F(FailsafeNetns, SkippedWhenPort68CannotBeBound) {
  auto log = start_dhcp_server(peer_, "peer0", "10.70.0.100,10.70.0.150,255.255.255.0,2m");
  {
    NetnsLab::Enter inside(host_);
    platform::UdpBindOptions exclusive;
    // Binding without address reuse keeps port 68 exclusive, so the probe's own bind fails while
    // `holder` is alive.
    exclusive.local = {Ipv4Addr(), 68};  // no address reuse
    auto holder = platform::UdpSocket::bind(exclusive);
    ASSERT_TRUE(holder) << holder.error().text;
    EXPECT_EQ(SystemFailsafeSubchecks().probe("cable0", kHost, kFailsafeProbeTimeout).outcome,
              ProbeOutcome::Skipped);
  }
  // `holder` has been released by now, so these skips come from the interface name alone.
  EXPECT_EQ(probe_from_host("nosuch0", kHost), ProbeOutcome::Skipped);
  EXPECT_EQ(probe_from_host("", kHost), ProbeOutcome::Skipped);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(log).find("DHCPDISCOVER"), std::string::npos) << "a skipped probe sent something";
}

// A probe hears nothing on a cable that cannot carry anything, and says so.
TEST_F(FailsafeNetns, SkippedWithoutCarrierOrWhenItGoesWhileListening) {
  // Taking peer0 down drops cable0's carrier. The wait polls until the kernel reports it, and a
  // failed lookup reads as a default-constructed state.
  lab_->ip(peer_, {"link", "set", "peer0", "down"});
  NetnsLab::Enter inside(host_);
  const auto cable0 = [] {
    return platform::link_carrier_state("cable0").value_or(platform::LinkCarrierState{}).carrier;
  };
  ASSERT_TRUE(eventually([&] { return cable0() == platform::LinkCarrier::kDown; }));
  SystemFailsafeSubchecks system;
  const ProbeResult dead = system.probe("cable0", kHost, kServingProbeTimeout);
  EXPECT_EQ(dead.outcome, ProbeOutcome::Skipped);
  EXPECT_TRUE(dead.skip.no_carrier);
  // A missing interface skips with its own cause and no carrier flag, which sets it apart from a
  // dead cable.
  const ProbeResult missing = system.probe("nosuch0", kHost, kServingProbeTimeout);
  EXPECT_EQ(missing.outcome, ProbeOutcome::Skipped);
  EXPECT_EQ(missing.skip, (ProbeSkip{.no_carrier = false, .cause = "no such interface"}));

  // The far end goes off during the quiet cable's 5 s listen (or just before it).
  lab_->ip(peer_, {"link", "set", "peer0", "up"});
  ASSERT_TRUE(eventually([&] { return cable0() == platform::LinkCarrier::kUp; }));
  // The probe runs on another thread, which enters host_ on its own because namespace entry is per
  // thread. That leaves this thread free to take peer0 down while the probe listens.
  auto probing = std::async(std::launch::async, [&] {
    NetnsLab::Enter probe_inside(host_);
    return system.probe("cable0", kHost, kServingProbeTimeout);
  });
  lab_->ip(peer_, {"link", "set", "peer0", "down"});
  const ProbeResult lost = probing.get();
  EXPECT_EQ(lost.outcome, ProbeOutcome::Skipped);
  EXPECT_TRUE(lost.skip.no_carrier);
}

// The peer answers with offers and acks that carry kHost as server identifier. They are the pool's
// own, so the probe ignores them until a different pool address is given.
TEST_F(FailsafeNetns, AnswerWithOurOwnServerIdentifierIsIgnored) {
  Chatter peer(peer_, {reply(DhcpMessageType::Offer, kHost), reply(DhcpMessageType::Ack, kHost)}, 30ms);
  EXPECT_EQ(probe_from_host("cable0", kHost), ProbeOutcome::NoForeignServer);
  // The same answers count once the pool's address is another.
  EXPECT_EQ(probe_from_host("cable0", Ipv4Addr(10, 70, 0, 3)), ProbeOutcome::ForeignServer);
}

// Every 10 ms the peer sends a NAK with no server identifier, 300 bytes of junk and a reply-op
// DISCOVER, none of which is a foreign offer. The probe must still end within its bound. sent() >
// 20 shows the traffic really flowed during the listen.
TEST_F(FailsafeNetns, ChattyPeerCannotStretchTheProbePastItsBound) {
  std::vector<std::uint8_t> junk(300, 0xAB);
  Chatter peer(peer_, {reply(DhcpMessageType::Nak, std::nullopt), junk, reply(DhcpMessageType::Discover, {})},
               10ms);
  std::chrono::nanoseconds took{};
  EXPECT_EQ(probe_from_host("cable0", kHost, &took), ProbeOutcome::NoForeignServer);
  EXPECT_GE(took, 790ms);
  EXPECT_LT(took, 1600ms + 200ms);
  EXPECT_GT(peer.sent(), 20);
}

// Without a route, the check reports Absent and no default interface. After a default route via
// the peer on cable0, it reports Present and names cable0. With the probe off, that route alone
// sets the route-risk flag and blocks.
TEST_F(FailsafeNetns, DefaultRouteThroughTheCableIsPresent) {
  NetnsLab::Enter inside(host_);
  EXPECT_EQ(check_default_route("cable0", kHost), RouteStatus::Absent);
  EXPECT_EQ(default_route_interface(), std::nullopt);
  lab_->ip(host_, {"route", "add", "default", "via", "10.70.0.2", "dev", "cable0"});
  EXPECT_EQ(check_default_route("cable0", kHost), RouteStatus::Present);
  EXPECT_EQ(default_route_interface(), "cable0");

  auto report = run_failsafe_check({"cable0", kHost, kFailsafeProbeTimeout, false});
  EXPECT_EQ(report, (FailsafeReport{false, true, false, RouteStatus::Present, ProbeOutcome::Disabled, {}}));
  EXPECT_TRUE(failsafe_block_message(report));
}

// An address with finite lifetimes counts as leased. Only that address, not the permanent kHost,
// gives the hint, and the hint alone sets the report's first flag while the probe is disabled.
TEST_F(FailsafeNetns, LeasedServerAddressGivesTheOsHint) {
  lab_->add_address(host_, "cable0", "10.70.0.9/24", {"valid_lft", "300", "preferred_lft", "300"});
  NetnsLab::Enter inside(host_);
  EXPECT_FALSE(check_os_dhcp_hint("cable0", kHost));
  EXPECT_TRUE(check_os_dhcp_hint("cable0", Ipv4Addr(10, 70, 0, 9)));
  auto report = run_failsafe_check({"cable0", Ipv4Addr(10, 70, 0, 9), kFailsafeProbeTimeout, false});
  EXPECT_EQ(report, (FailsafeReport{true, false, true, RouteStatus::Absent, ProbeOutcome::Disabled, {}}));
}

TEST_F(FailsafeNetns, InterfaceListingKeepsOnlyUsableAddresses) {
  auto ns = lab_->add_namespace("list");
  lab_->add_veth(ns, "lan1", ns, "lan0");
  lab_->add_address(ns, "lan0", "127.5.0.1/8");
  lab_->add_address(ns, "lan0", "10.71.1.20/24");
  lab_->add_address(ns, "lan0", "10.71.1.3/24");
  lab_->add_address(ns, "lan1", "169.254.7.7/16");
  // IPv4 has no duplicate-address detection on Linux: an address whose preferred
  // lifetime is over is the one that is not preferred.
  lab_->add_address(ns, "lan1", "10.71.0.5/24", {"preferred_lft", "0"});
  lab_->add_address(ns, "lan1", "10.71.2.1/30");
  NetnsLab::Enter inside(ns);
  std::vector<NetInterface> want{
      {"lan0", Ipv4Addr(10, 71, 1, 3), Ipv4Addr(255, 255, 255, 0), true},
      {"lan0", Ipv4Addr(10, 71, 1, 20), Ipv4Addr(255, 255, 255, 0), true},
      {"lan1", Ipv4Addr(10, 71, 2, 1), Ipv4Addr(255, 255, 255, 252), true},
  };
  EXPECT_EQ(list_ipv4_interfaces(), want);
}

}  // namespace
}  // namespace zantry
