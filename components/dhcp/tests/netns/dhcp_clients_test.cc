// Real DHCP clients against the project's server, inside namespaces of their own. Each
// client gets its own script, lease and pid files; the host's /etc/resolv.conf must come
// out unchanged.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/dhcp_message.h"
#include "components/dhcp/dhcp_server.h"
#include "components/dhcp/dhcp_server_internal.h"
#include "tests/netns/lab_peers.h"
#include "tests/netns/netns_lab.h"
#include "tests/support/fake_socket.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::eventually;
using testing::read_file;
using namespace std::chrono_literals;
using testing::Device;
using testing::device_address;
using testing::FakeSocket;
using testing::NetnsLab;
using testing::start_udhcpc;
using testing::Switch;
using testing::udhcpc_output;

const std::string kScripts = ZANTRY_DHCP_TEST_DIR;
const Ipv4Addr kServerIp{192, 168, 99, 1};

class DhcpClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NetnsLab::available()) GTEST_SKIP() << "needs root and iproute2";
    resolv_before_ = read_file("/etc/resolv.conf");
    lab_ready_ = true;
    lab_.emplace();
    srv_ = lab_->add_namespace("srv");
    cli_ = lab_->add_namespace("cli");
    cli_if_ = NetnsLab::unique_ifname("zc");
    lab_->add_veth(srv_, "srv0", cli_, cli_if_);
    lab_->add_address(srv_, "srv0", "192.168.99.1/24");
    PoolConfig pool;
    pool.interface_name = "srv0";
    pool.range_end = Ipv4Addr{192, 168, 99, 250};
    ASSERT_TRUE(server_.configure(pool));
  }

  void TearDown() override {
    server_.stop();
    lab_.reset();
    for (const auto& f : cleanup_) std::filesystem::remove(f);
    if (lab_ready_) {
      EXPECT_EQ(read_file("/etc/resolv.conf"), resolv_before_) << "/etc/resolv.conf was changed";
    }
  }

  // Starts the server inside its namespace, on a socket that records every answer,
  // asking the cable before its offers as start() does unless told not to.
  void start_server(bool ask_cable = true) {
    NetnsLab::Enter inside(srv_);
    auto socket = bind_server_socket(DhcpServer::kReceiveTimeout, "srv0");
    ASSERT_TRUE(socket) << socket.error().text;
    auto fake = std::make_unique<FakeSocket>(std::move(*socket), sent_);
    using enum DhcpServer::CableCheck;
    ASSERT_TRUE(server_.start_with_socket(std::move(fake), ask_cable ? Ask : Skip));
  }

  // ISC dhclient on `device` (it never checks the address it is given), sending
  // `hostname`, with its own script, lease and pid files. `-1`: one try, then out.
  std::vector<std::string> dhclient(const Device& device, const std::string& hostname,
                                    const std::vector<std::string>& mode) {
    const std::string base = scratch("dhclient-" + device.ifname);
    std::ofstream(base + ".conf") << "timeout 30;\nsend host-name \"" << hostname
                                  << "\";\nrequest subnet-mask, routers;\n";
    std::vector<std::string> argv{"/sbin/dhclient"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    for (const std::string& word : {std::string("-4"), std::string("-cf"), base + ".conf", std::string("-sf"),
                                    kScripts + "/dhclient_script.sh", std::string("-lf"), base + ".leases",
                                    std::string("-pf"), base + ".pid", device.ifname}) {
      argv.push_back(word);
    }
    return argv;
  }

  std::string scratch(const std::string& name) const { return lab_->scratch_dir() + "/" + name; }

  // The cable pulled and plugged in again: both ends go, and come back under the same
  // names with the PC's address, the server's end with a new index.
  void replug_cable() {
    lab_->ip(srv_, {"link", "del", "srv0"});
    lab_->add_veth(srv_, "srv0", cli_, cli_if_);
    lab_->add_address(srv_, "srv0", "192.168.99.1/24");
  }

  std::optional<ActiveLease> lease_of(const std::string& hostname) {
    for (const auto& l : server_.leases()) {
      if (l.hostname == hostname) return l;
    }
    return std::nullopt;
  }

  // One lease and out: udhcpc with our script, `tries` discovers a second apart.
  static std::vector<std::string> udhcpc_once(const std::string& ifname, const std::string& hostname,
                                              const std::string& tries) {
    const std::string script = kScripts + "/udhcpc_script.sh";
    const std::string option = "hostname:" + hostname;
    return {"/sbin/udhcpc", "-f", "-q",   "-n", "-i",  ifname, "-s",
            script,         "-x", option, "-t", tries, "-T",   "1"};
  }

  std::string client_address(const std::string& ns, const std::string& ifname) {
    std::string out;
    lab_->run(ns, {"/usr/sbin/ip", "-4", "-o", "addr", "show", "dev", ifname}, &out);
    return out;
  }

  // The client's end of the cable as a device of its own.
  Device cable_end() const { return Device{cli_, cli_if_}; }

  // Where start_udhcpc appends the events of the client sending `hostname`.
  std::string events(const std::string& hostname) const { return scratch(hostname + ".events"); }
  bool logged(const std::string& hostname, const std::string& event) {
    return read_file(events(hostname)).find(event) != std::string::npos;
  }

  // udhcpc as first-cam on `first`, bound at .10, then as second-cam on `second`, bound
  // at .11; their pids.
  void bind_first_and_second(const Device& first, const Device& second, pid_t* first_pid, pid_t* second_pid) {
    *first_pid = start_udhcpc(*lab_, first, "first-cam", events("first-cam"));
    ASSERT_TRUE(eventually([&] { return logged("first-cam", "bound ip=192.168.99.10"); }))
        << read_file(udhcpc_output(*lab_, first));
    *second_pid = start_udhcpc(*lab_, second, "second-cam", events("second-cam"));
    ASSERT_TRUE(eventually([&] { return logged("second-cam", "bound ip=192.168.99.11"); }))
        << read_file(udhcpc_output(*lab_, second));
  }

  // The server's OFFERs and ACKs so far, as "OFFER 192.168.99.10" and "ACK ...".
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    for (const auto& sent : sent_->sends()) {
      const auto m = decode_dhcp_message(sent.bytes);
      if (!m || !m->message_type()) continue;
      if (*m->message_type() == DhcpMessageType::Offer) out.push_back("OFFER " + m->yiaddr.to_string());
      if (*m->message_type() == DhcpMessageType::Ack) out.push_back("ACK " + m->yiaddr.to_string());
      if (*m->message_type() == DhcpMessageType::Nak) out.push_back("NAK");
    }
    return out;
  }

  bool lab_ready_ = false;
  std::string resolv_before_;
  std::optional<NetnsLab> lab_;
  std::string srv_, cli_, cli_if_;
  // The server's log lines and what it told of the cable.
  std::vector<std::string> logged_lines() {
    std::lock_guard l(heard_mu_);
    return lines_;
  }
  std::vector<Ipv4Addr> other_servers() {
    std::lock_guard l(heard_mu_);
    return other_servers_;
  }
  std::vector<std::uint64_t> link_events() {
    std::lock_guard l(heard_mu_);
    return link_events_;
  }
  void listen_to_the_cable() {
    server_.set_cable_reports({[this](std::uint64_t event) {
                                 std::lock_guard l(heard_mu_);
                                 link_events_.push_back(event);
                               },
                               [this](Ipv4Addr server) {
                                 std::lock_guard l(heard_mu_);
                                 other_servers_.push_back(server);
                               }});
  }

  std::mutex heard_mu_;
  std::vector<std::string> lines_;
  std::vector<Ipv4Addr> other_servers_;
  std::vector<std::uint64_t> link_events_;
  DhcpServer server_{{.log = [this](std::string_view line) {
    std::lock_guard l(heard_mu_);
    lines_.emplace_back(line);
  }}};
  std::shared_ptr<FakeSocket::State> sent_ = std::make_shared<FakeSocket::State>();
  std::vector<std::string> cleanup_;
};

TEST_F(DhcpClientsTest, UdhcpcLeasesRenewsByUnicastAndReleases) {
  start_server();
  const std::string output = udhcpc_output(*lab_, cable_end());
  const pid_t pid =
      start_udhcpc(*lab_, cable_end(), "busybox-cam", events("busybox-cam"), {"-R", "-t", "5", "-T", "1"});
  ASSERT_TRUE(eventually([&] { return lease_of("busybox-cam").has_value(); })) << read_file(output);
  const ActiveLease lease = *lease_of("busybox-cam");
  EXPECT_EQ(lease.ip, (Ipv4Addr{192, 168, 99, 10}));
  ASSERT_TRUE(eventually([&] { return logged("busybox-cam", "bound ip=192.168.99.10"); }));
  EXPECT_NE(client_address(cli_, cli_if_).find("192.168.99.10/24"), std::string::npos);

  // SIGUSR1 makes udhcpc renew from its address: the ACK goes back to that address.
  const std::size_t before = sent_->sends().size();
  ::kill(pid, SIGUSR1);  // not lab_->stop: that would also end the client
  ASSERT_TRUE(eventually([&] { return sent_->sends().size() > before; })) << read_file(output);
  const auto renewal = sent_->sends().back();
  const auto answer = decode_dhcp_message(renewal.bytes);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->message_type(), DhcpMessageType::Ack);
  EXPECT_EQ(renewal.to, (platform::UdpEndpoint{lease.ip, 68}));

  // SIGTERM with -R sends DHCPRELEASE: the lease goes at once.
  lab_->stop(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return server_.leases().empty(); })) << read_file(output);
}

TEST_F(DhcpClientsTest, DhclientLeasesAndReleases) {
  start_server();
  std::string out;
  ASSERT_EQ(lab_->run(cli_, dhclient(cable_end(), "isc-laptop", {"-1", "-v"}), &out), 0) << out;
  auto lease = lease_of("isc-laptop");
  ASSERT_TRUE(lease) << out;
  EXPECT_NE(client_address(cli_, cli_if_).find(lease->ip.to_string() + "/24"), std::string::npos);

  EXPECT_EQ(lab_->run(cli_, dhclient(cable_end(), "isc-laptop", {"-r"}), &out), 0) << out;
  EXPECT_TRUE(eventually([&] { return server_.leases().empty(); }));
}

TEST_F(DhcpClientsTest, DhcpcdLeasesWithHooksOff) {
  start_server();
  const std::string conf = scratch("dhcpcd.conf");
  std::ofstream(conf) << "clientid\nnoarp\nnoipv4ll\n";
  // dhcpcd keeps its lease under /var/lib/dhcpcd, keyed on the (unique) interface name.
  cleanup_.push_back("/var/lib/dhcpcd/" + cli_if_ + ".lease");
  std::string out;
  ASSERT_EQ(lab_->run(cli_,
                      {"/usr/sbin/dhcpcd", "-f", conf, "-c", "/bin/true", "-4", "-1", "-B", "-t", "30", "-h",
                       "dhcpcd-sensor", cli_if_},
                      &out),
            0)
      << out;
  auto lease = lease_of("dhcpcd-sensor");
  ASSERT_TRUE(lease) << out;
  EXPECT_NE(client_address(cli_, cli_if_).find(lease->ip.to_string() + "/24"), std::string::npos);
}

// The server answers only on the pool's interface, so an office LAN on another interface
// is never served: a client cabled there gets nothing.
TEST_F(DhcpClientsTest, OtherInterfaceIsNeverAnswered) {
  const std::string lan = lab_->add_namespace("lan");
  const std::string lan_if = NetnsLab::unique_ifname("zc");
  lab_->add_veth(srv_, "srv1", lan, lan_if);
  lab_->add_address(srv_, "srv1", "10.20.0.1/24");
  {
    NetnsLab::Enter inside(srv_);
    ASSERT_TRUE(server_.start());
    // Address reuse lets a second bind succeed; the running server is left alone.
    EXPECT_EQ(server_.start().error(), DhcpError::already_running());
  }
  std::string out;
  EXPECT_NE(lab_->run(lan, udhcpc_once(lan_if, "office-pc", "2"), &out), 0) << out;
  EXPECT_TRUE(server_.leases().empty());
  EXPECT_TRUE(server_.is_running());

  // The pool's own cable is still served.
  ASSERT_EQ(lab_->run(cli_, udhcpc_once(cli_if_, "field-cam", "30"), &out), 0) << out;
  EXPECT_TRUE(lease_of("field-cam"));
}

// An adapter replugged under the same name gets a new index. The running server
// follows it with no new start and keeps the leases it had.
TEST_F(DhcpClientsTest, ServesAgainAfterTheCableIsReplugged) {
  {
    NetnsLab::Enter inside(srv_);
    ASSERT_TRUE(server_.start());
  }
  std::string out;
  ASSERT_EQ(lab_->run(cli_, udhcpc_once(cli_if_, "before-cam", "30"), &out), 0) << out;
  ASSERT_TRUE(lease_of("before-cam"));

  replug_cable();
  // The client asks every second; the server must take up the new cable within a few of
  // its tries, whatever the time between them.
  start_udhcpc(*lab_, cable_end(), "after-cam", events("after-cam"), {"-t", "5", "-T", "1", "-A", "1"});
  EXPECT_TRUE(eventually([&] { return lease_of("after-cam").has_value(); }, 30s))
      << read_file(udhcpc_output(*lab_, cable_end()));
  EXPECT_TRUE(lease_of("before-cam"));
  EXPECT_TRUE(server_.is_running());
}

// Another program holding port 67 on the new cable: each re-open fails like a receive
// error, and the server gives up with that cause for the window to show.
TEST_F(DhcpClientsTest, GivesUpWhenThePortIsTakenOnTheReplacedCable) {
  {
    NetnsLab::Enter inside(srv_);
    ASSERT_TRUE(server_.start());
  }
  lab_->ip(srv_, {"link", "del", "srv0"});
  // Made under another name and renamed once the port is held, so the server cannot
  // re-open before the other program binds.
  lab_->ip(srv_, {"link", "add", "zt-new", "type", "veth", "peer", "name", cli_if_, "netns", cli_});
  std::optional<platform::UdpSocket> holder;
  {
    NetnsLab::Enter inside(srv_);
    platform::UdpBindOptions o;
    o.local.port = 67;
    o.device = "zt-new";
    auto bound = platform::UdpSocket::bind(o);
    ASSERT_TRUE(bound) << bound.error().text;
    holder.emplace(std::move(*bound));
  }
  lab_->ip(srv_, {"link", "set", "zt-new", "name", "srv0"});
  lab_->ip(srv_, {"link", "set", "srv0", "up"});

  ASSERT_TRUE(eventually([&] { return !server_.is_running(); }, 60s));
  EXPECT_EQ(server_.take_last_error(), "Address already in use (os error 98)");
}

// A device that checks the address it is given (udhcpc -a probes it by ARP) finds the
// first pool address held by a host set up by hand, declines it, and binds another at
// its next try: the declined address is offered to nobody meanwhile, and is no lease.
// The server does not ask the cable itself here, as without the right to send ARP.
TEST_F(DhcpClientsTest, ACheckingDeviceBindsAnotherAddressAfterOneDecline) {
  Switch sw(*lab_, cli_, cli_if_);
  const Device fixed = sw.add_device("fixed");
  lab_->add_address(fixed.ns, fixed.ifname, "192.168.99.10/24");
  const Device cam = sw.add_device("cam");
  start_server(false);
  start_udhcpc(*lab_, cam, "checking-cam", events("checking-cam"), {"-a"});
  // udhcpc waits 20 s after a decline before it asks again.
  ASSERT_TRUE(eventually([&] { return logged("checking-cam", "bound ip="); }, 120s))
      << read_file(udhcpc_output(*lab_, cam)) << fmt::format("answers: {}", fmt::join(answers(), ", "));
  EXPECT_TRUE(logged("checking-cam", "bound ip=192.168.99.11")) << read_file(events("checking-cam"));
  const auto leases = server_.leases();
  ASSERT_EQ(leases.size(), 1u);
  EXPECT_EQ(leases[0].ip, (Ipv4Addr{192, 168, 99, 11}));
  const std::string out = read_file(udhcpc_output(*lab_, cam));
  std::size_t declines = 0;
  for (std::size_t at = 0; (at = out.find("declining", at)) != std::string::npos; ++at) ++declines;
  EXPECT_EQ(declines, 1u) << out;
  // .10 was acknowledged once, and after that the server named only .11.
  const auto given = answers();
  const auto ack = std::find(given.begin(), given.end(), "ACK 192.168.99.10");
  ASSERT_NE(ack, given.end()) << fmt::format("{}", fmt::join(given, ", "));
  for (auto it = std::next(ack); it != given.end(); ++it) {
    EXPECT_TRUE(it->ends_with(" 192.168.99.11")) << fmt::format("{}", fmt::join(given, ", "));
  }
}

// Stop and Start empty the lease table. Devices renewing the addresses they hold keep
// them, whichever renews first, and no address is held by two devices at once. The
// device that leased last renews first, so the lowest free address is the other's.
// SIGUSR1 is udhcpc's own renew, the REQUEST it sends at half the lease time: by
// unicast with ciaddr and no option 50, then, when it misses that answer (it may, when
// the answer is quick), once more by broadcast, as a rebinding client asks.
TEST_F(DhcpClientsTest, DevicesKeepTheirAddressesAcrossStopAndStart) {
  Switch sw(*lab_, cli_, cli_if_);
  const Device first_device = sw.add_device("first");
  const Device second_device = sw.add_device("second");
  start_server();
  pid_t first = 0;
  pid_t second = 0;
  ASSERT_NO_FATAL_FAILURE(bind_first_and_second(first_device, second_device, &first, &second));

  server_.stop();
  EXPECT_TRUE(server_.leases().empty());
  start_server();

  // What the server bound for the device, once its renewal is answered.
  const auto renew = [&](pid_t pid, const Device& device, const std::string& hostname) -> std::string {
    ::kill(pid, SIGUSR1);
    if (!eventually([&] { return lease_of(hostname).has_value() && logged(hostname, "renew ip="); })) {
      ADD_FAILURE() << hostname << " did not renew: " << read_file(udhcpc_output(*lab_, device));
      return "";
    }
    return lease_of(hostname)->ip.to_string();
  };
  EXPECT_EQ(renew(second, second_device, "second-cam"), "192.168.99.11");
  EXPECT_EQ(device_address(*lab_, second_device), "192.168.99.11");
  EXPECT_EQ(device_address(*lab_, first_device), "192.168.99.10");
  EXPECT_EQ(renew(first, first_device, "first-cam"), "192.168.99.10");
  EXPECT_EQ(device_address(*lab_, second_device), "192.168.99.11");
  EXPECT_EQ(device_address(*lab_, first_device), "192.168.99.10");
  EXPECT_EQ(server_.leases().size(), 2u);
}

// A device that never checks its address (dhclient) beside a host with a fixed address
// on the first pool address: the server asks the cable first, finds the host, and
// offers the next address, so no two devices share one.
TEST_F(DhcpClientsTest, DhclientBesideAStaticHostGetsAnotherAddress) {
  Switch sw(*lab_, cli_, cli_if_);
  const Device camera = sw.add_device("fixed");
  lab_->add_address(camera.ns, camera.ifname, "192.168.99.10/24");
  const Device laptop = sw.add_device("laptop");
  start_server();
  std::string out;
  ASSERT_EQ(lab_->run(laptop.ns, dhclient(laptop, "isc-laptop", {"-1", "-v"}), &out), 0) << out;
  EXPECT_EQ(device_address(*lab_, laptop), "192.168.99.11") << out;
  EXPECT_EQ(device_address(*lab_, camera), "192.168.99.10");
  const auto given = answers();
  EXPECT_EQ(std::count(given.begin(), given.end(), "OFFER 192.168.99.10"), 0)
      << fmt::format("{}", fmt::join(given, ", "));
  EXPECT_TRUE(server_.leases().size() == 1 && lease_of("isc-laptop")->ip == (Ipv4Addr{192, 168, 99, 11}));
}

// Stop and Start forget every lease. A new device that joins before the others renew is
// not given an address a live device holds: each answers for its own, and keeps it at
// its renewal, since it holds it already.
TEST_F(DhcpClientsTest, NewDeviceAfterStopAndStartTakesNoLiveAddress) {
  Switch sw(*lab_, cli_, cli_if_);
  const Device first_device = sw.add_device("first");
  const Device second_device = sw.add_device("second");
  const Device newcomer = sw.add_device("new");
  start_server();
  pid_t first = 0;
  pid_t second = 0;
  ASSERT_NO_FATAL_FAILURE(bind_first_and_second(first_device, second_device, &first, &second));

  server_.stop();
  start_server();
  std::string out;
  ASSERT_EQ(lab_->run(newcomer.ns, dhclient(newcomer, "new-laptop", {"-1", "-v"}), &out), 0) << out;
  EXPECT_EQ(device_address(*lab_, newcomer), "192.168.99.12") << out;
  EXPECT_EQ(device_address(*lab_, first_device), "192.168.99.10");
  EXPECT_EQ(device_address(*lab_, second_device), "192.168.99.11");

  // Each renewal keeps the device's own address (SIGUSR1: udhcpc's renew now).
  for (const auto& [pid, hostname] : {std::pair{first, "first-cam"}, std::pair{second, "second-cam"}}) {
    ::kill(pid, SIGUSR1);
    EXPECT_TRUE(eventually([&] { return lease_of(hostname).has_value() && logged(hostname, "renew ip="); }))
        << hostname;
  }
  EXPECT_EQ(lease_of("first-cam")->ip, (Ipv4Addr{192, 168, 99, 10}));
  EXPECT_EQ(lease_of("second-cam")->ip, (Ipv4Addr{192, 168, 99, 11}));
  EXPECT_EQ(lease_of("new-laptop")->ip, (Ipv4Addr{192, 168, 99, 12}));
}

// DECLINEs that follow only an OFFER (a scripted client: DISCOVER, then a DECLINE of
// the address offered) are ignored: five of them do not take a pool of five for ten
// minutes. Their offers lapse as offers do, and a real device then gets a lease.
TEST_F(DhcpClientsTest, OfferOnlyDeclinesDoNotExhaustASmallPool) {
  PoolConfig pool = server_.pool();
  pool.range_end = Ipv4Addr{192, 168, 99, 14};
  ASSERT_TRUE(server_.configure(pool));
  Switch sw(*lab_, cli_, cli_if_);
  const Device script = sw.add_device("script");
  // An address outside the pool, so the subnet broadcast reaches the scripted client.
  lab_->add_address(script.ns, script.ifname, "192.168.99.200/24");
  const Device cam = sw.add_device("cam");
  start_server();
  {
    NetnsLab::Enter inside(script.ns);
    platform::UdpBindOptions o;
    o.local.port = 68;
    o.broadcast = true;
    o.device = script.ifname;
    o.receive_timeout = 30s;
    auto client = platform::UdpSocket::bind(o);
    ASSERT_TRUE(client) << client.error().text;
    std::vector<std::uint8_t> buffer(2048);
    for (std::uint8_t i = 1; i <= 5; ++i) {
      const MacAddr mac{{0x02, 0x5C, 0x00, 0x00, 0x00, i}};
      DhcpMessage discover = DhcpMessage::make(0x5000 + i, {}, {}, {}, {}, mac.bytes);
      discover.set_message_type(DhcpMessageType::Discover);
      ASSERT_TRUE(client->send_to(*encode_dhcp_message(discover), {{255, 255, 255, 255}, 67}));
      std::optional<DhcpMessage> offer;
      while (!offer) {
        auto got = client->receive(buffer);
        ASSERT_TRUE(got) << got.error().text;
        auto m = decode_dhcp_message(std::span(buffer).first(got->size));
        if (m && m->xid == discover.xid && m->message_type() == DhcpMessageType::Offer) offer = *m;
      }
      DhcpMessage decline = DhcpMessage::make(0x6000 + i, {}, {}, {}, {}, mac.bytes);
      decline.set_message_type(DhcpMessageType::Decline);
      decline.set_ip_option(dhcp_option::kRequestedIp, offer->yiaddr);
      decline.set_ip_option(dhcp_option::kServerId, kServerIp);
      ASSERT_TRUE(client->send_to(*encode_dhcp_message(decline), {{255, 255, 255, 255}, 67}));
    }
  }
  start_udhcpc(*lab_, cam, "real-cam", events("real-cam"), {"-t", "5", "-T", "2", "-A", "2"});
  EXPECT_TRUE(eventually([&] { return lease_of("real-cam").has_value(); }, 120s))
      << read_file(udhcpc_output(*lab_, cam));
}

// A REQUEST is a client's word about which server it chose. One naming 0.0.0.0 (or any
// address no server answers from) proves nothing; one naming a real address does.
TEST_F(DhcpClientsTest, ACraftedRequestNamingNoServerStopsNothing) {
  Switch sw(*lab_, cli_, cli_if_);
  const Device forger = sw.add_device("forger");
  lab_->add_address(forger.ns, forger.ifname, "192.168.99.200/24");
  const Device cam = sw.add_device("cam");
  listen_to_the_cable();
  start_server();
  {
    NetnsLab::Enter inside(forger.ns);
    platform::UdpBindOptions o;
    o.local.port = 68;
    o.broadcast = true;
    o.device = forger.ifname;
    auto client = platform::UdpSocket::bind(o);
    ASSERT_TRUE(client) << client.error().text;
    const MacAddr mac{{0x02, 0x5C, 0x00, 0x00, 0x00, 0x01}};
    std::uint32_t xid = 0x7000;
    for (const Ipv4Addr named : {Ipv4Addr{}, Ipv4Addr{255, 255, 255, 255}, Ipv4Addr{127, 0, 0, 1},
                                 Ipv4Addr{224, 0, 0, 1}, Ipv4Addr{192, 168, 99, 2}}) {
      DhcpMessage request = DhcpMessage::make(xid++, {}, {}, {}, {}, mac.bytes);
      request.set_message_type(DhcpMessageType::Request);
      request.set_ip_option(dhcp_option::kRequestedIp, {192, 168, 99, 10});
      request.set_ip_option(dhcp_option::kServerId, named);
      ASSERT_TRUE(client->send_to(*encode_dhcp_message(request), {{255, 255, 255, 255}, 67}));
    }
  }
  // The last, naming a real address, is heard; the ones before it were handled first.
  ASSERT_TRUE(eventually([&] { return !other_servers().empty(); }));
  EXPECT_EQ(other_servers(), (std::vector<Ipv4Addr>{{192, 168, 99, 2}}));
  // The forged frames took nothing: a device gets the first address.
  std::string out;
  ASSERT_EQ(lab_->run(cam.ns, udhcpc_once(cam.ifname, "after-forger", "30"), &out), 0) << out;
  EXPECT_EQ(lease_of("after-forger")->ip, (Ipv4Addr{192, 168, 99, 10}));
}

// A router with proxy ARP on its port answers for every address it is asked about, at
// once. The server sees through it after three, and every device gets an address.
TEST_F(DhcpClientsTest, DevicesBesideAProxyArpRouterGetAddresses) {
  Switch sw(*lab_, cli_, cli_if_);
  const Device router = sw.add_device("router");
  // Its other side: every address of the pool is routed away from the switch port.
  lab_->ip(router.ns, {"link", "add", "up0", "type", "veth", "peer", "name", "up1"});
  lab_->ip(router.ns, {"link", "set", "up1", "up"});
  lab_->ip(router.ns, {"link", "set", "up0", "up"});
  lab_->add_address(router.ns, "up0", "10.77.0.1/24");
  lab_->ip(router.ns, {"route", "add", "192.168.99.0/24", "dev", "up0"});
  for (const std::string& setting :
       {std::string("net.ipv4.ip_forward=1"), std::string("net.ipv4.conf.all.rp_filter=0"),
        "net.ipv4.conf." + router.ifname + ".rp_filter=0", "net.ipv4.conf." + router.ifname + ".proxy_arp=1",
        "net.ipv4.neigh." + router.ifname + ".proxy_delay=0"}) {
    std::string out;
    ASSERT_EQ(lab_->run(router.ns, {testing::program("sysctl"), "-q", "-w", setting}, &out), 0) << out;
  }
  std::vector<Device> devices;
  for (const char* tag : {"cam1", "cam2", "cam3"}) devices.push_back(sw.add_device(tag));
  start_server();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string name = "behind-router-" + std::to_string(i);
    start_udhcpc(*lab_, devices[i], name, events(name), {"-t", "30", "-T", "1"});
  }
  std::vector<std::string> got;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string name = "behind-router-" + std::to_string(i);
    EXPECT_TRUE(eventually([&] { return logged(name, "bound ip="); }, 90s))
        << read_file(udhcpc_output(*lab_, devices[i]))
        << fmt::format("answers: {}", fmt::join(answers(), ", "));
    got.push_back(device_address(*lab_, devices[i]));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::unique(got.begin(), got.end()), got.end()) << fmt::format("{}", fmt::join(got, ", "));
  const auto lines = logged_lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.ends_with("(a proxy): its answers no longer hold addresses");
                          }),
            1)
      << fmt::format("{}", fmt::join(lines, "\n"));
}

// Renamed while serving (down, renamed, up): the socket still hears the renamed link,
// which is no longer the pool's, so it answers nothing there; back under the pool's
// name it answers again only once the check that follows a link event lets it.
TEST_F(DhcpClientsTest, ARenamedInterfaceIsNotServedUntilItIsBackAndChecked) {
  listen_to_the_cable();
  start_server();
  std::string out;
  ASSERT_EQ(lab_->run(cli_, udhcpc_once(cli_if_, "before-rename", "30"), &out), 0) << out;
  const auto rename = [&](const std::string& from, const std::string& to) {
    lab_->ip(srv_, {"link", "set", from, "down"});
    lab_->ip(srv_, {"link", "set", from, "name", to});
    lab_->ip(srv_, {"link", "set", to, "up"});
  };
  rename("srv0", "zt-renamed");
  ASSERT_TRUE(
      eventually([&] { return server_.answer_state() == DhcpServer::AnswerState::InterfaceMissing; }));
  const auto given = answers().size();
  const std::string output = udhcpc_output(*lab_, cable_end());
  const auto discovers = [&] {
    const std::string text = read_file(output);
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("broadcasting discover", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  start_udhcpc(*lab_, cable_end(), "renamed-cam", events("renamed-cam"), {"-t", "1000", "-T", "1"});
  ASSERT_TRUE(eventually([&] { return discovers() >= 3 || logged("renamed-cam", "bound ip="); }))
      << read_file(output);
  EXPECT_EQ(answers().size(), given) << fmt::format("{}", fmt::join(answers(), ", "));
  EXPECT_FALSE(logged("renamed-cam", "bound ip=")) << "served on the renamed link";

  const auto events_before = link_events().size();
  rename("zt-renamed", "srv0");
  ASSERT_TRUE(eventually([&] { return link_events().size() > events_before; }));
  ASSERT_TRUE(eventually([&] { return server_.answer_state() == DhcpServer::AnswerState::AwaitingProbe; }));
  const auto asked = discovers();
  ASSERT_TRUE(eventually([&] { return discovers() >= asked + 2; })) << read_file(output);
  EXPECT_EQ(answers().size(), given) << fmt::format("{}", fmt::join(answers(), ", "));
  EXPECT_FALSE(logged("renamed-cam", "bound ip="));

  // The check the link event asks for found nobody: answers resume.
  ASSERT_TRUE(server_.resume_answers(link_events().back()));
  EXPECT_TRUE(eventually([&] { return logged("renamed-cam", "bound ip="); })) << read_file(output);
}

}  // namespace
}  // namespace zantry
