#include "components/dhcp/checked_offers.h"

#include <gtest/gtest.h>

#include <map>

#include "components/dhcp/tests/dhcp_builder.h"
#include "tests/support/fake_arp.h"
#include "tests/support/test_helpers.h"

namespace zantry {
namespace {

using testing::eventually;
using testing::FakeArp;
using testing::RequestBuilder;
using testing::test_mac;
using Type = DhcpMessageType;

Ipv4Addr offer_ip(std::uint8_t last) { return Ipv4Addr{192, 168, 99, last}; }

// A server thread's part by hand: DISCOVERs through the handler under the table's lock,
// those left pending handed to the CheckedOffers; the OFFERs it sends are kept.
class CheckedOffersTest : public ::testing::Test {
 protected:
  CheckedOffersTest() { pool.interface_name = "veth0"; }

  CheckedOffers& offers() {
    if (!offers_) {
      offers_.emplace(
          std::make_unique<FakeArp>(arp), table, table_mutex, pool, &LeaseClock::now,
          [this](const DhcpReply& reply) {
            std::lock_guard l(sent_mutex);
            sent.push_back(*decode_dhcp_message(reply.bytes));
          },
          [](std::string_view) {});
    }
    return *offers_;
  }
  void discover(MacAddr client, std::uint32_t xid) {
    const auto bytes = RequestBuilder(Type::Discover, client, xid).bytes();
    std::optional<PendingOffer> pending;
    {
      std::lock_guard l(table_mutex);
      ASSERT_FALSE(handle_datagram(table, pool, bytes, {}, LeaseClock::now(), &pending));
    }
    ASSERT_TRUE(pending);
    offers().wait(*pending, bytes);
  }
  std::vector<DhcpMessage> offered() {
    std::lock_guard l(sent_mutex);
    return sent;
  }
  bool has_entry(MacAddr client) {
    std::lock_guard l(table_mutex);
    return table.find(client) != nullptr;
  }
  Type answer_to_request(MacAddr client, Ipv4Addr ip) {
    std::lock_guard l(table_mutex);
    auto r = handle_datagram(table, pool, RequestBuilder(Type::Request, client).requested(ip).bytes(), {},
                             LeaseClock::now());
    return *decode_dhcp_message(r->bytes)->message_type();
  }

  PoolConfig pool;
  LeaseTable table;
  std::mutex table_mutex;
  std::shared_ptr<FakeArp::State> arp = std::make_shared<FakeArp::State>();
  std::mutex sent_mutex;
  std::vector<DhcpMessage> sent;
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
      ASSERT_TRUE(eventually([&] { return offered().size() == 1; })) << c.name;
      EXPECT_EQ(offered()[0].yiaddr, *c.offered) << c.name;
      EXPECT_EQ(offered()[0].xid, 1u) << c.name;
      EXPECT_EQ(arp->requests().size(), c.offered->to_u32() - offer_ip(10).to_u32() + 1) << c.name;
    } else {
      // Four asked, each answered: the entry goes and nothing is sent. The client's
      // retry starts again past the held addresses.
      ASSERT_TRUE(eventually([&] { return arp->requests().size() == 4 && !has_entry(client); })) << c.name;
      discover(client, 2);
      ASSERT_TRUE(eventually([&] { return offered().size() == 1; })) << c.name;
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
  arp->hold(true);
  discover(test_mac(1), 1);
  discover(test_mac(1), 2);
  EXPECT_EQ(arp->requests(), std::vector<Ipv4Addr>{offer_ip(10)});
  arp->hold(false);
  ASSERT_TRUE(eventually([&] { return offered().size() == 2; }));
  for (const auto& offer : offered()) EXPECT_EQ(offer.yiaddr, offer_ip(10));
  EXPECT_EQ(offered()[0].xid + offered()[1].xid, 3u);
}

}  // namespace
}  // namespace zantry
