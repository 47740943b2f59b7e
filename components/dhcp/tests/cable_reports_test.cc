// The server's ear on the cable: the gate a link event closes, the probe's address that
// is never answered, and the DHCPREQUEST that names another server.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/arp_packet.h"
#include "common/probe_address.h"
#include "components/dhcp/address_check.h"
#include "components/dhcp/dhcp_server.h"
#include "components/dhcp/dhcp_server_internal.h"
#include "components/dhcp/tests/dhcp_builder.h"
#include "tests/support/fake_arp.h"
#include "tests/support/fake_socket.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using platform::LinkCarrier;
using testing::eventually;
using testing::FakeSocket;
using testing::RequestBuilder;
using testing::test_mac;
using Carrier = std::expected<LinkCarrier, std::string>;

// The pool interface's carrier as the server thread reads it, and what it was told.
struct FakeCable {
  std::mutex mu;
  Carrier carrier = LinkCarrier::kUp;
  std::uint32_t ups = 0;                   // the kernel's count of carrier-ups
  std::optional<std::uint32_t> index = 3;  // the interface the pool's name names
  int looks = 0;
  std::vector<std::uint64_t> link_events;
  std::vector<Ipv4Addr> other_servers;

  void set(Carrier c, std::uint32_t up_count = 0) {
    std::lock_guard l(mu);
    carrier = std::move(c);
    ups = up_count;
  }
  void set_index(std::optional<std::uint32_t> i) {
    std::lock_guard l(mu);
    index = i;
  }
  DhcpServer::IndexLookup index_lookup() {
    return [this](const std::string&) {
      std::lock_guard l(mu);
      return index;
    };
  }
  int looked() {
    std::lock_guard l(mu);
    return looks;
  }
  std::vector<std::uint64_t> events() {
    std::lock_guard l(mu);
    return link_events;
  }
  std::vector<Ipv4Addr> others() {
    std::lock_guard l(mu);
    return other_servers;
  }
  DhcpServer::CarrierLookup lookup() {
    return [this](const std::string&) -> std::expected<platform::LinkCarrierState, std::string> {
      std::lock_guard l(mu);
      ++looks;
      if (!carrier) return std::unexpected(carrier.error());
      return platform::LinkCarrierState{*carrier, ups};
    };
  }
  DhcpServer::CableReports reports() {
    return {[this](std::uint64_t event) {
              std::lock_guard l(mu);
              link_events.push_back(event);
            },
            [this](Ipv4Addr server) {
              std::lock_guard l(mu);
              other_servers.push_back(server);
            }};
  }
  // Returns once the server thread has read the carrier twice more.
  void wait_for_looks() {
    const int from = looked();
    ASSERT_TRUE(eventually([&] { return looked() >= from + 2; }));
  }
};

// A server clock that only the test moves.
std::atomic<LeaseClock::rep> fake_ticks{0};
LeaseInstant fake_now() { return LeaseInstant(LeaseClock::duration(fake_ticks.load())); }
void advance_fake_clock(std::chrono::milliseconds by) {
  fake_ticks += std::chrono::duration_cast<LeaseClock::duration>(by).count();
}

class CableReports : public ::testing::Test {
 protected:
  void SetUp() override {
    PoolConfig pool;
    pool.interface_name = "veth0";
    ASSERT_TRUE(server.configure(pool));
    server.set_cable_reports(cable.reports());
  }
  void start() { ASSERT_TRUE(server.start_with_socket(std::make_unique<FakeSocket>(socket))); }
  // Sends a DISCOVER and gives whether it was answered, once the server has taken it.
  bool discover_answered(MacAddr mac) {
    const auto before = socket->sends().size();
    socket->push(RequestBuilder(DhcpMessageType::Discover, mac).bytes());
    EXPECT_TRUE(eventually([&] { return socket->pending() == 0; }));
    cable.wait_for_looks();  // the datagram has been handled by then
    return socket->sends().size() > before;
  }
  std::optional<Ipv4Addr> offered_to_last() {
    auto sent = socket->sends();
    if (sent.empty()) return std::nullopt;
    auto offer = decode_dhcp_message(sent.back().bytes);
    return offer ? std::optional(offer->yiaddr) : std::nullopt;
  }

  // The server on the fake cable with `more` seams of the test's.
  DhcpServer::Seams seams(DhcpServer::Seams more = {}) {
    more.log = [](std::string_view) {};
    more.interface_index = cable.index_lookup();
    more.carrier = cable.lookup();
    return more;
  }

  FakeCable cable;
  std::shared_ptr<FakeSocket::State> socket = std::make_shared<FakeSocket::State>();
  DhcpServer server{seams()};
};

TEST_F(CableReports, OnlyACarrierComingUpClosesTheGate) {
  struct Case {
    const char* name;
    Carrier at_start, later;
    std::uint32_t later_ups;
    bool closes;
  } cases[] = {
      {"plugged in", LinkCarrier::kDown, LinkCarrier::kUp, 1, true},
      {"interface came back", LinkCarrier::kMissing, LinkCarrier::kUp, 1, true},
      {"replugged between two looks", LinkCarrier::kUp, LinkCarrier::kUp, 1, true},
      {"pulled", LinkCarrier::kUp, LinkCarrier::kDown, 0, false},
      {"stays up", LinkCarrier::kUp, LinkCarrier::kUp, 0, false},
      {"stays down", LinkCarrier::kDown, LinkCarrier::kDown, 0, false},
      {"unreadable, then up as before", LinkCarrier::kUp, std::unexpected("netlink says no"), 1, false},
  };
  for (const auto& c : cases) {
    cable.set(c.at_start);
    start();
    cable.wait_for_looks();
    cable.set(c.later, c.later_ups);
    cable.wait_for_looks();
    EXPECT_EQ(!answering(server), c.closes) << c.name;
    EXPECT_EQ(cable.events(), c.closes ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{})
        << c.name;
    EXPECT_EQ(discover_answered(test_mac(1)), !c.closes) << c.name;
    server.stop();
    cable.link_events.clear();
  }
}

// A replug between the start and the server thread's first look, with datagrams
// arriving all the time (no receive time-out): every look sees a carrier, only the
// count of carrier-ups has moved.
TEST_F(CableReports, AReplugBeforeTheThreadsFirstLookIsSeenAmidTraffic) {
  std::promise<void> go;
  const std::shared_future<void> released = go.get_future().share();
  DhcpServer late{{.log = [](std::string_view) {},
                   .start_thread =
                       [released](std::function<void()> body) {
                         return std::thread([released, body = std::move(body)] {
                           released.wait();
                           body();
                         });
                       },
                   .interface_index = cable.index_lookup(),
                   .carrier = cable.lookup()}};
  PoolConfig pool;
  pool.interface_name = "veth0";
  ASSERT_TRUE(late.configure(pool));
  late.set_cable_reports(cable.reports());
  cable.set(LinkCarrier::kUp, 4);
  for (int i = 0; i < 300; ++i) {
    socket->push(
        RequestBuilder(DhcpMessageType::Discover, test_mac(static_cast<std::uint8_t>(i % 50 + 1))).bytes(),
        1ms);
  }
  ASSERT_TRUE(late.start_with_socket(std::make_unique<FakeSocket>(socket)));
  cable.set(LinkCarrier::kUp, 5);
  go.set_value();
  ASSERT_TRUE(eventually([&] { return socket->pending() == 0; }));
  cable.wait_for_looks();
  EXPECT_EQ(cable.events(), std::vector<std::uint64_t>{1});
  EXPECT_FALSE(answering(late));
  EXPECT_EQ(socket->sends().size(), 0u) << "answered after the replug";
  late.stop();
}

// Amid traffic the thread meets no receive time-out, so its look before a datagram is
// what sees a replug: a datagram whose last look is 50 ms old waits for a fresh one and
// finds the gate shut; one within 50 ms of a look is served by it, and the replug is
// seen at the next look.
TEST_F(CableReports, ADatagramRightAfterAReplugIsAnsweredOnlyAfterAFreshLook) {
  struct Case {
    const char* name;
    std::chrono::milliseconds since_look;
    bool answered;
  } cases[] = {
      {"the last look is 50 ms old", 50ms, false},
      {"the last look is 49 ms old", 49ms, true},
  };
  for (const auto& c : cases) {
    DhcpServer clocked(seams({.clock = &fake_now}));
    PoolConfig pool;
    pool.interface_name = "veth0";
    ASSERT_TRUE(clocked.configure(pool));
    clocked.set_cable_reports(cable.reports());
    cable.set(LinkCarrier::kUp, 0);
    ASSERT_TRUE(clocked.start_with_socket(std::make_unique<FakeSocket>(socket)));
    cable.wait_for_looks();
    {
      // Replugged, and the clock moved on, as the DISCOVER comes in: no time-out between.
      std::lock_guard l(socket->mu);
      socket->before_delivery = [&](FakeSocket::Bytes&, const std::vector<FakeSocket::Sent>&) {
        cable.set(LinkCarrier::kUp, 1);
        advance_fake_clock(c.since_look);
      };
    }
    const auto before = socket->sends().size();
    socket->push(RequestBuilder(DhcpMessageType::Discover, test_mac(1)).bytes());
    ASSERT_TRUE(eventually([&] { return socket->pending() == 0; })) << c.name;
    cable.wait_for_looks();
    EXPECT_EQ(socket->sends().size() > before, c.answered) << c.name;
    EXPECT_EQ(cable.events(), std::vector<std::uint64_t>{1}) << c.name;
    clocked.stop();
    std::lock_guard l(socket->mu);
    socket->before_delivery = nullptr;
    cable.link_events.clear();
  }
}

// The check before an offer runs beside the thread, so the gate may shut while it waits
// on the cable. The offer it clears then goes out only once the server answers again:
// nothing leaves while shut, and the client's next DISCOVER after the resume is offered
// the cleared address at once.
TEST_F(CableReports, AnOfferWhoseCheckOutlastsAReplugWaitsForTheResume) {
  auto arp = std::make_shared<testing::FakeArp::State>();
  DhcpServer checked(seams({.open_arp = [arp](const std::string&) {
    return std::expected<std::unique_ptr<platform::ArpChannel>, platform::SocketError>(
        std::make_unique<testing::FakeArp>(arp));
  }}));
  PoolConfig pool;
  pool.interface_name = "veth0";
  ASSERT_TRUE(checked.configure(pool));
  checked.set_cable_reports(cable.reports());
  ASSERT_TRUE(checked.start_with_socket(std::make_unique<FakeSocket>(socket), DhcpServer::CableCheck::Ask));
  arp->hold(true);
  socket->push(RequestBuilder(DhcpMessageType::Discover, test_mac(1), 1).bytes());
  ASSERT_TRUE(eventually([&] { return arp->requests().size() == 1; }));
  cable.set(LinkCarrier::kUp, 1);
  ASSERT_TRUE(eventually([&] { return cable.events() == std::vector<std::uint64_t>{1}; }));

  // Nobody answers for the address in the check's time. Once that is up, the listen
  // that takes the first packet below answers the check; the second is taken after.
  const auto asked_at = arp->request_times().at(0);
  ASSERT_TRUE(eventually([&] { return std::chrono::steady_clock::now() >= asked_at + AddressCheck::kWait; }));
  const auto read_by_the_check = [&] {
    arp->push(ArpPacket{ArpPacket::kRequest, test_mac(9), {192, 168, 99, 200}, {}, {192, 168, 99, 1}});
    arp->hold(false);
    return eventually([&] {
      std::lock_guard l(arp->mu);
      return arp->incoming.empty();
    });
  };
  ASSERT_TRUE(read_by_the_check());
  ASSERT_TRUE(read_by_the_check());
  EXPECT_TRUE(socket->sends().empty()) << "an offer left while the gate was shut";

  ASSERT_TRUE(checked.resume_answers(1));
  socket->push(RequestBuilder(DhcpMessageType::Discover, test_mac(1), 2).bytes());
  ASSERT_TRUE(eventually([&] { return socket->sends().size() == 1; }));
  const auto offer = decode_dhcp_message(socket->sends()[0].bytes);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->xid, 2u);
  EXPECT_EQ(offer->yiaddr, Ipv4Addr(192, 168, 99, 10));
  EXPECT_EQ(arp->requests().size(), 1u) << "the cleared address was asked about again";
  checked.stop();
}

TEST_F(CableReports, WithoutAListenerTheGateStaysOpen) {
  server.set_cable_reports({});
  cable.set(LinkCarrier::kDown);
  start();
  cable.wait_for_looks();
  cable.set(LinkCarrier::kUp, 1);
  cable.wait_for_looks();
  EXPECT_TRUE(answering(server));
  EXPECT_TRUE(discover_answered(test_mac(1)));
}

TEST_F(CableReports, GateHoldsAnswersUntilTheLatestEventIsResumed) {
  start();
  const auto lease = server.assign_lease(test_mac(1), "cam");
  ASSERT_TRUE(lease);
  // Replugged twice before the first check ends.
  for (int i = 0; i < 2; ++i) {
    cable.set(LinkCarrier::kDown);
    cable.wait_for_looks();
    cable.set(LinkCarrier::kUp);
    cable.wait_for_looks();
  }
  ASSERT_EQ(cable.events(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_FALSE(discover_answered(test_mac(2)));
  EXPECT_FALSE(server.resume_answers(1)) << "a check that began before the last replug";
  EXPECT_FALSE(discover_answered(test_mac(2)));
  EXPECT_TRUE(server.resume_answers(2));
  EXPECT_TRUE(answering(server));
  EXPECT_TRUE(discover_answered(test_mac(2)));
  EXPECT_EQ(server.leases(), std::vector<ActiveLease>{*lease}) << "the table is kept";
  // A new start answers at once.
  cable.set(LinkCarrier::kDown);
  cable.wait_for_looks();
  cable.set(LinkCarrier::kUp);
  ASSERT_TRUE(eventually([&] { return !answering(server); }));
  server.stop();
  start();
  EXPECT_TRUE(answering(server));
}

TEST_F(CableReports, TheProbesAddressIsNeverAnswered) {
  server.set_ignored_macs({});
  start();
  EXPECT_FALSE(discover_answered(kProbeHardwareAddress));
  ASSERT_TRUE(discover_answered(test_mac(2)));
  EXPECT_EQ(offered_to_last(), Ipv4Addr(192, 168, 99, 10)) << "the probe left an offer in the table";
}

TEST_F(CableReports, ARequestNamingAnotherServerIsReported) {
  const Ipv4Addr ours(192, 168, 99, 1), foreign(10, 60, 0, 2);
  struct Case {
    const char* name;
    RequestBuilder request;
    bool closed_gate;
    std::vector<Ipv4Addr> want;
  } cases[] = {
      {"names another server",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id(foreign),
       false,
       {foreign}},
      {"names it while the gate is closed",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id(foreign),
       true,
       {foreign}},
      {"names us", RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id(ours), false, {}},
      {"names another server on our subnet",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({192, 168, 99, 2}),
       false,
       {{192, 168, 99, 2}}},
      {"names 0.0.0.0", RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({}), false, {}},
      {"names 255.255.255.255",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({255, 255, 255, 255}),
       false,
       {}},
      {"names loopback",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({127, 0, 0, 1}),
       false,
       {}},
      {"names the end of loopback",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({127, 255, 255, 254}),
       false,
       {}},
      {"names a multicast group",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({224, 0, 0, 1}),
       false,
       {}},
      {"names the last multicast group",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({239, 255, 255, 255}),
       false,
       {}},
      {"names a reserved address",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({240, 0, 0, 1}),
       false,
       {}},
      {"names the last unicast address before them",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({223, 255, 255, 254}),
       false,
       {{223, 255, 255, 254}}},
      {"names the first address after loopback",
       RequestBuilder(DhcpMessageType::Request, test_mac(1)).server_id({128, 0, 0, 1}),
       false,
       {{128, 0, 0, 1}}},
      {"names none (renewing)", RequestBuilder(DhcpMessageType::Request, test_mac(1)), false, {}},
      {"a DISCOVER with option 54",
       RequestBuilder(DhcpMessageType::Discover, test_mac(1)).server_id(foreign),
       false,
       {}},
  };
  for (auto& c : cases) {
    cable.set(c.closed_gate ? LinkCarrier::kDown : LinkCarrier::kUp);
    start();
    if (c.closed_gate) {
      cable.wait_for_looks();
      cable.set(LinkCarrier::kUp);
      ASSERT_TRUE(eventually([&] { return !answering(server); })) << c.name;
    }
    socket->push(c.request.bytes());
    ASSERT_TRUE(eventually([&] { return socket->pending() == 0; })) << c.name;
    cable.wait_for_looks();
    EXPECT_EQ(cable.others(), c.want) << c.name;
    server.stop();
    cable.other_servers.clear();
  }
}

// Renamed while serving (down, renamed, up): the socket still hears the renamed link, but
// that is no longer the pool's, so nothing is answered there. The name naming the link
// again is a link event: answers wait for the check, as after a replug.
TEST_F(CableReports, NothingIsAnsweredWhileThePoolsNameNamesAnotherLink) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> index;
    Carrier carrier;
  } cases[] = {
      {"renamed: the name names nothing", std::nullopt, LinkCarrier::kMissing},
      {"another interface took the name", 9, LinkCarrier::kUp},
  };
  for (const auto& c : cases) {
    start();
    EXPECT_TRUE(discover_answered(test_mac(1))) << c.name;
    cable.set(c.carrier);
    cable.set_index(c.index);
    cable.wait_for_looks();
    EXPECT_EQ(server.answer_state(), DhcpServer::AnswerState::InterfaceMissing) << c.name;
    EXPECT_FALSE(discover_answered(test_mac(1))) << c.name;
    EXPECT_FALSE(discover_answered(test_mac(2))) << c.name;
    EXPECT_TRUE(cable.events().empty()) << c.name;

    cable.set(LinkCarrier::kUp);
    cable.set_index(3);
    ASSERT_TRUE(eventually([&] { return cable.events() == std::vector<std::uint64_t>{1}; })) << c.name;
    EXPECT_EQ(server.answer_state(), DhcpServer::AnswerState::AwaitingProbe) << c.name;
    EXPECT_FALSE(discover_answered(test_mac(2))) << c.name;
    EXPECT_TRUE(server.resume_answers(1)) << c.name;
    EXPECT_EQ(server.answer_state(), DhcpServer::AnswerState::Answering) << c.name;
    EXPECT_TRUE(discover_answered(test_mac(2))) << c.name;
    server.stop();
    cable.link_events.clear();
  }
}

TEST_F(CableReports, AnswerStateSaysWhyNobodyIsAnswered) {
  using State = DhcpServer::AnswerState;
  EXPECT_EQ(server.answer_state(), State::Answering) << "stopped";
  // A pool of two addresses, each bound and then declined.
  PoolConfig pool = server.pool();
  pool.range_end = Ipv4Addr{192, 168, 99, 11};
  ASSERT_TRUE(server.configure(pool));
  start();
  EXPECT_EQ(server.answer_state(), State::Answering);

  cable.set(LinkCarrier::kDown);
  cable.wait_for_looks();
  EXPECT_EQ(server.answer_state(), State::InterfaceMissing) << "no carrier";
  cable.set(LinkCarrier::kUp, 1);
  ASSERT_TRUE(eventually([&] { return cable.events().size() == 1; }));
  EXPECT_EQ(server.answer_state(), State::AwaitingProbe);
  ASSERT_TRUE(server.resume_answers(cable.events().back()));
  EXPECT_EQ(server.answer_state(), State::Answering);

  // Both addresses leased: full, but nothing held, so the server answers its clients.
  const auto first = server.assign_lease(test_mac(1), std::nullopt);
  const auto second = server.assign_lease(test_mac(2), std::nullopt);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(server.answer_state(), State::Answering) << "a full pool";
  const auto decline = [&](MacAddr mac, Ipv4Addr ip) {
    socket->push(RequestBuilder(DhcpMessageType::Decline, mac).requested(ip).bytes());
    ASSERT_TRUE(eventually([&] { return socket->pending() == 0; }));
    cable.wait_for_looks();
  };
  socket->push(RequestBuilder(DhcpMessageType::Release, test_mac(2)).bytes());
  decline(test_mac(1), first->ip);
  EXPECT_EQ(server.answer_state(), State::Answering) << "one held, one free";
  ASSERT_EQ(server.assign_lease(test_mac(2), std::nullopt)->ip, second->ip);
  decline(test_mac(2), second->ip);
  EXPECT_EQ(server.answer_state(), State::PoolHeld);
  EXPECT_FALSE(discover_answered(test_mac(3)));
  server.stop();
  EXPECT_EQ(server.answer_state(), State::Answering) << "stopped";
}

}  // namespace
}  // namespace zantry
