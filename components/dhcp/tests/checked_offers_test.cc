#include "components/dhcp/checked_offers.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "components/dhcp/tests/dhcp_builder.h"
#include "components/dhcp/tests/manual_clock.h"
#include "tests/support/fake_arp.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::eventually;
using testing::FakeArp;
using testing::ManualClock;
using testing::RequestBuilder;
using testing::test_mac;
using Type = DhcpMessageType;
using namespace std::chrono_literals;

// How long the cable has to answer before an address is offered (the README's figure).
constexpr auto kArpWait = 500ms;

Ipv4Addr offer_ip(std::uint8_t last) { return Ipv4Addr{192, 168, 99, last}; }

// A server thread's part by hand: DISCOVERs through the handler under the table's lock,
// those left pending handed to the CheckedOffers; the OFFERs it sends are kept. The
// table, the handler and the check share a clock that moves only when the test says.
class CheckedOffersTest : public ::testing::Test {
 protected:
  CheckedOffersTest() {
    pool.interface_name = "veth0";
    ManualClock::reset();
  }

  CheckedOffers& offers() {
    if (!offers_) {
      offers_.emplace(
          std::make_unique<FakeArp>(arp), table, table_mutex, pool, &ManualClock::now,
          [this](const DhcpReply& reply) {
            std::lock_guard l(sent_mutex);
            sent.push_back(*decode_dhcp_message(reply.bytes));
          },
          [this](std::string_view line) {
            std::lock_guard l(sent_mutex);
            lines.emplace_back(line);
          });
    }
    return *offers_;
  }
  void discover(MacAddr client, std::uint32_t xid, std::optional<Ipv4Addr> requested = std::nullopt) {
    RequestBuilder b(Type::Discover, client, xid);
    if (requested) b.requested(*requested);
    const auto bytes = b.bytes();
    PacketAnswer answer;
    {
      std::lock_guard l(table_mutex);
      answer = handle_datagram(table, pool, bytes, {}, ManualClock::now(), NewOffers::AskCableFirst);
    }
    const auto* pending = std::get_if<PendingOffer>(&answer);
    ASSERT_TRUE(pending);
    offers().wait(*pending, bytes);
  }
  // Moves the clock on and returns once the check's thread has looked at it.
  void advance(std::chrono::milliseconds by) {
    ManualClock::advance(by);
    ASSERT_TRUE(arp->came_around());
  }
  // Lets the checks run until `done`: each round the check's thread takes in what the
  // cable said, then the clock moves past the wait.
  template <typename Pred>
  bool run_checks(Pred done) {
    for (int round = 0; round < 2 * CheckedOffers::kMaxAsked + 2; ++round) {
      if (!arp->came_around()) return false;
      if (done()) return true;
      ManualClock::advance(kArpWait);
    }
    return arp->came_around() && done();
  }
  std::vector<DhcpMessage> offered() {
    std::lock_guard l(sent_mutex);
    return sent;
  }
  std::vector<std::string> logged() {
    std::lock_guard l(sent_mutex);
    return lines;
  }
  // A DISCOVER from a new client, and the address it is offered once its checks end.
  std::optional<Ipv4Addr> offer_to(MacAddr client) {
    const auto before = offered().size();
    const auto asked = arp->requests().size();
    discover(client, 7);
    const bool got = run_checks([&] { return offered().size() > before || !has_entry(client); });
    if (!got || offered().size() == before) {
      ADD_FAILURE() << "no offer after " << arp->requests().size() - asked << " requests";
      return std::nullopt;
    }
    return offered().back().yiaddr;
  }
  void bind(MacAddr client, Ipv4Addr ip) {
    std::lock_guard l(table_mutex);
    (void)table.request(pool, client, std::nullopt, ip, ManualClock::now());
  }
  bool has_entry(MacAddr client) {
    std::lock_guard l(table_mutex);
    return table.find(client) != nullptr;
  }
  Type answer_to_request(MacAddr client, Ipv4Addr ip) {
    std::lock_guard l(table_mutex);
    auto r = handle_datagram(table, pool, RequestBuilder(Type::Request, client).requested(ip).bytes(), {},
                             ManualClock::now());
    return *decode_dhcp_message(std::get<DhcpReply>(r).bytes)->message_type();
  }

  PoolConfig pool;
  LeaseTable table;
  std::mutex table_mutex;
  std::shared_ptr<FakeArp::State> arp = std::make_shared<FakeArp::State>();
  std::mutex sent_mutex;
  std::vector<DhcpMessage> sent;
  std::vector<std::string> lines;
  std::optional<CheckedOffers> offers_;  // last: its thread ends before the rest goes
};

// Each address another device answers for is held for it and the next is asked about,
// at most four per DISCOVER; the client's own answer for an address is no holder.
TEST_F(CheckedOffersTest, DevicesOnTheCableMoveTheOfferOnUpToFourTimes) {
  const MacAddr client = test_mac(1);
  const MacAddr camera = test_mac(0x77);
  struct Case {
    const char* name;
    std::map<Ipv4Addr, MacAddr> devices;
    std::optional<Ipv4Addr> offered;  // none: the DISCOVER goes unanswered
  };
  const Case cases[] = {
      {"nobody answers", {}, offer_ip(10)},
      {"a static host on the first address", {{offer_ip(10), camera}}, offer_ip(11)},
      {"three in use",
       {{offer_ip(10), camera}, {offer_ip(11), test_mac(0x78)}, {offer_ip(12), test_mac(0x79)}},
       offer_ip(13)},
      {"four in use",
       {{offer_ip(10), camera},
        {offer_ip(11), test_mac(0x78)},
        {offer_ip(12), test_mac(0x79)},
        {offer_ip(13), test_mac(0x7A)}},
       std::nullopt},
      {"the client itself answers", {{offer_ip(10), client}}, offer_ip(10)},
  };
  for (const auto& c : cases) {
    offers_.reset();
    table.clear();
    sent.clear();
    arp = std::make_shared<FakeArp::State>();
    for (const auto& [ip, device] : c.devices) arp->add_device(ip, device);
    discover(client, 1);
    if (c.offered) {
      ASSERT_TRUE(run_checks([&] { return offered().size() == 1; })) << c.name;
      EXPECT_EQ(offered()[0].yiaddr, *c.offered) << c.name;
      EXPECT_EQ(offered()[0].xid, 1u) << c.name;
      EXPECT_EQ(arp->requests().size(), c.offered->to_u32() - offer_ip(10).to_u32() + 1) << c.name;
    } else {
      // Four asked, each answered: the entry goes and nothing is sent. The client's
      // retry starts again past the held addresses.
      ASSERT_TRUE(eventually([&] { return arp->requests().size() == 4 && !has_entry(client); })) << c.name;
      discover(client, 2);
      ASSERT_TRUE(run_checks([&] { return offered().size() == 1; })) << c.name;
      EXPECT_EQ(offered()[0].xid, 2u) << c.name;
      EXPECT_EQ(offered()[0].yiaddr, offer_ip(14)) << c.name;
    }
    // A held address is its device's: its REQUEST is bound, another client's refused.
    if (auto it = c.devices.find(offer_ip(10)); it != c.devices.end() && it->second == camera) {
      EXPECT_EQ(answer_to_request(test_mac(2), offer_ip(10)), Type::Nak) << c.name;
      EXPECT_EQ(answer_to_request(camera, offer_ip(10)), Type::Ack) << c.name;
    }
  }
}

// DISCOVERs of one client that arrive while its check waits are each answered when it ends.
TEST_F(CheckedOffersTest, ARetryDuringTheCheckIsAnsweredWithIt) {
  discover(test_mac(1), 1);
  discover(test_mac(1), 2);
  EXPECT_EQ(arp->requests(), std::vector<Ipv4Addr>{offer_ip(10)});
  advance(kArpWait);
  ASSERT_TRUE(eventually([&] { return offered().size() == 2; }));
  for (const auto& offer : offered()) EXPECT_EQ(offer.yiaddr, offer_ip(10));
  EXPECT_EQ(offered()[0].xid + offered()[1].xid, 3u);
}

// A device that answers for three different addresses within ten minutes, none its own
// entry, is a proxy: its answers hold nothing from then on and what it held is free
// again. Two addresses, its own lease among three, or ten minutes between, are not.
TEST_F(CheckedOffersTest, ADeviceAnsweringForThreeAddressesIsAProxy) {
  const MacAddr router = test_mac(0x60);
  const std::string proxy_line = "[dhcp] " + format_mac(router) +
                                 " answers ARP for every address it is asked about (a proxy): its answers "
                                 "no longer hold addresses";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> answers_for;  // last bytes of the addresses the router answers for
    bool own_lease_first;                   // the router then takes its first as its lease
    int minutes_between;                    // before the second client asks
    std::optional<Ipv4Addr> second_offer;
    bool proxy;
  };
  const Case cases[] = {
      // First client: .10 held for the router, offered .11; the second asks about .12, .13.
      {"two addresses", {10, 12}, false, 1, offer_ip(13), false},
      {"three addresses", {10, 12, 13}, false, 1, offer_ip(13), true},
      {"three, one its own lease", {10, 12, 13}, true, 1, offer_ip(14), false},
      {"three within the window", {10, 12, 13}, false, 9, offer_ip(13), true},
      // The first answer is out of the window by then; .10 has been taken meanwhile.
      {"three over more than ten minutes", {10, 12, 13}, false, 11, offer_ip(14), false},
  };
  for (const auto& c : cases) {
    offers_.reset();
    table.clear();
    sent.clear();
    lines.clear();
    ManualClock::reset();
    arp = std::make_shared<FakeArp::State>();
    for (auto last : c.answers_for) arp->add_device(offer_ip(last), router);
    EXPECT_EQ(offer_to(test_mac(1)), offer_ip(11)) << c.name;
    bind(test_mac(1), offer_ip(11));
    if (c.own_lease_first) bind(router, offer_ip(10));
    ManualClock::advance(std::chrono::minutes(c.minutes_between));
    if (c.minutes_between > 10) bind(test_mac(3), offer_ip(10));
    EXPECT_EQ(offer_to(test_mac(2)), c.second_offer) << c.name;
    if (!c.proxy) {
      EXPECT_TRUE(logged().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(logged(), std::vector<std::string>{proxy_line}) << c.name;
    // What it held is free, and its answers hold nothing: the next clients get .10, .12.
    EXPECT_EQ(offer_to(test_mac(4)), offer_ip(10)) << c.name;
    EXPECT_EQ(offer_to(test_mac(5)), offer_ip(12)) << c.name;
    EXPECT_EQ(logged().size(), 1u) << c.name;
  }
}

// Nothing is offered while the cable may still answer: the OFFER goes when the wait is
// up, not before.
TEST_F(CheckedOffersTest, TheOfferWaitsOutTheCablesTime) {
  discover(test_mac(1), 1);
  EXPECT_EQ(arp->requests(), std::vector<Ipv4Addr>{offer_ip(10)});
  advance(kArpWait - 1ms);
  EXPECT_TRUE(offered().empty());
  ManualClock::advance(1ms);
  ASSERT_TRUE(eventually([&] { return offered().size() == 1; }));
  EXPECT_EQ(offered()[0].yiaddr, offer_ip(10));
}

// A check that ends after the client's entry moved on (its REQUEST was acknowledged, or
// it let the address go and took or asked for another) answers none of its waiting
// DISCOVERs, whether the cable stayed quiet or a device answered, and leaves the check
// of the other address to answer for the client.
TEST_F(CheckedOffersTest, ACheckEndingAfterTheClientMovedOnOffersNothing) {
  const MacAddr client = test_mac(1);
  const MacAddr camera = test_mac(0x77);
  struct Case {
    const char* name;
    bool released;                       // the client's RELEASE while the check of .10 waits
    std::optional<Ipv4Addr> requested;   // then its REQUEST, acknowledged
    std::optional<Ipv4Addr> discovered;  // or its DISCOVER asking for another address
    bool camera_answers;                 // for .10, else the waits run out
    std::vector<Ipv4Addr> offered;       // the OFFERs of the three DISCOVERs
  };
  const Case cases[] = {
      {"nothing moved on", false, std::nullopt, std::nullopt, false, {offer_ip(10), offer_ip(10)}},
      {"the address acknowledged", false, offer_ip(10), std::nullopt, false, {}},
      {"another address taken", true, offer_ip(20), std::nullopt, false, {}},
      {"another address taken, then a device answers", true, offer_ip(20), std::nullopt, true, {}},
      {"another address asked about", true, std::nullopt, offer_ip(30), false, {offer_ip(30)}},
  };
  for (const auto& c : cases) {
    offers_.reset();
    table.clear();
    sent.clear();
    ManualClock::reset();
    arp = std::make_shared<FakeArp::State>();
    discover(client, 1);
    discover(client, 2);
    if (c.released) {
      std::lock_guard l(table_mutex);
      (void)handle_datagram(table, pool, RequestBuilder(Type::Release, client).bytes(), {},
                            ManualClock::now());
    }
    if (c.requested) {
      EXPECT_EQ(answer_to_request(client, *c.requested), Type::Ack) << c.name;
    }
    if (c.discovered) discover(client, 3, c.discovered);
    if (c.camera_answers) {
      arp->push(ArpPacket{ArpPacket::kReply, camera, offer_ip(10), arp->mac, pool.server_ip});
      ASSERT_TRUE(arp->came_around()) << c.name;
    } else {
      advance(kArpWait);
    }
    ASSERT_TRUE(eventually([&] { return offered().size() >= c.offered.size(); })) << c.name;
    ASSERT_TRUE(arp->came_around()) << c.name;
    std::vector<Ipv4Addr> got;
    for (const auto& offer : offered()) got.push_back(offer.yiaddr);
    EXPECT_EQ(got, c.offered) << c.name;
    std::vector<Ipv4Addr> asked{offer_ip(10)};
    if (c.discovered) asked.push_back(*c.discovered);
    EXPECT_EQ(arp->requests(), asked) << c.name;
    if (c.requested) {
      std::lock_guard l(table_mutex);
      EXPECT_EQ(table.find(client)->state, LeaseState::Bound) << c.name;
      EXPECT_EQ(table.find(client)->ip, *c.requested) << c.name;
    }
  }
}

}  // namespace
}  // namespace zantry
