/*
 * Unit tests that call handle_packet and handle_datagram directly with requests encoded by
 * RequestBuilder, against the LeaseTable, PoolConfig and fixed instant the fixture holds, then
 * decode each answer and check its fields, its option codes in wire order, its byte length and its
 * destination. An answer is a variant: a DhcpReply, a PendingOffer when a new address must first
 * wait for the cable check, or monostate when the packet is dropped. Most tests run a table of
 * cases and clear the lease table before each one so no case sees another's entries. Some cases
 * first shape the table through bind or direct LeaseTable calls. The last tests feed malformed and
 * random bytes to the handlers.
 */
#include "components/dhcp/packet_handler_internal.h"

#include <gtest/gtest.h>

#include <random>
#include <variant>

#include "components/dhcp/tests/dhcp_builder.h"

namespace zantry {
namespace {

using testing::RequestBuilder;
using testing::test_mac;
using Type = DhcpMessageType;
using Bytes = std::vector<std::uint8_t>;
namespace opt = dhcp_option;

Ipv4Addr pool_ip(std::uint8_t last) { return Ipv4Addr{192, 168, 99, last}; }

// The reply an answer carries, if it is one.
std::optional<DhcpReply> reply_in(PacketAnswer answer) {
  // Takes the answer by value and moves the reply out of it; a PendingOffer or a monostate answer
  // gives nullopt.
  if (auto* reply = std::get_if<DhcpReply>(&answer)) return std::move(*reply);
  return std::nullopt;
}
// A monostate answer means the packet was dropped, with nothing sent and nothing pending.
bool is_nothing(const PacketAnswer& answer) { return std::holds_alternative<std::monostate>(answer); }

class PacketHandlerTest : public ::testing::Test {
 protected:
  PacketHandlerTest() { pool.interface_name = "veth0"; }

  // Uses handle_packet's default for new offers, so a DISCOVER is offered at once without the
  // cable check; a pending and a dropped answer both read as nullopt.
  std::optional<DhcpReply> send(const RequestBuilder& b) {
    return reply_in(handle_packet(table, pool, b.bytes(), now));
  }
  // The reply decoded, failing the test when there is none.
  DhcpMessage decoded(const std::optional<DhcpReply>& r) {
    // On a missing or undecodable reply it returns an empty message, so the caller's field checks
    // fail rather than reading through an empty optional.
    EXPECT_TRUE(r);
    if (!r) return {};
    auto m = decode_dhcp_message(r->bytes);
    EXPECT_TRUE(m);
    return m ? *m : DhcpMessage{};
  }
  // Option codes in wire order, the end option included.
  static Bytes wire_codes(const Bytes& b) {
    Bytes codes;
    // Options begin at byte 240, after the 236-byte fixed header and the 4-byte magic cookie; each
    // is code, length, data, so a 4-byte address option moves i by 6.
    for (std::size_t i = 240; i < b.size();) {
      codes.push_back(b[i]);
      if (b[i] == 255) break;
      i += 2 + b[i + 1];
    }
    return codes;
  }
  // An ASSERT inside a void helper returns only from the helper when the table refuses the
  // binding; the test is marked failed and carries on.
  void bind(MacAddr mac, Ipv4Addr a) { ASSERT_TRUE(table.request(pool, mac, std::nullopt, a, now)); }

  PoolConfig pool;  // the default: router .1, one DNS server .1, range .10-.50
  LeaseTable table;
  // A fixed instant one hour past the clock's zero, so every test reads the same time.
  LeaseInstant now = LeaseInstant{} + std::chrono::hours{1};
};

TEST_F(PacketHandlerTest, DiscoverGetsOfferWithEveryReplyField) {
  // Asks for .20 by option 50 with the broadcast flag set; the offer must carry both back, and the
  // hostname must reach the table entry.
  auto r =
      send(RequestBuilder(Type::Discover, test_mac(1)).requested(pool_ip(20)).hostname("cam").flags(0x8000));
  const DhcpMessage m = decoded(r);
  EXPECT_EQ(r->destination, std::nullopt);
  // 240 bytes, plus 3 for option 53, plus 6 each for options 54, 1, 3, 6 and 51, plus 1 for the
  // end option, gives 274.
  EXPECT_EQ(r->bytes.size(), 274u);
  // Options go out in ascending code order.
  EXPECT_EQ(wire_codes(r->bytes), (Bytes{1, 3, 6, 51, 53, 54, 255}));
  EXPECT_EQ(m.op, kBootReply);
  EXPECT_EQ(m.htype, 1);
  EXPECT_EQ(m.hlen, 6);
  EXPECT_EQ(m.xid, 0x1234ABCDu);
  EXPECT_EQ(m.flags, 0x8000);
  EXPECT_EQ(m.yiaddr, pool_ip(20));
  EXPECT_TRUE(m.ciaddr.is_unspecified());
  EXPECT_TRUE(m.siaddr.is_unspecified());
  EXPECT_EQ(m.message_type(), Type::Offer);
  EXPECT_EQ(m.ip_option(opt::kServerId), pool.server_ip);
  EXPECT_EQ(m.ip_option(opt::kSubnetMask), pool.subnet_mask);
  EXPECT_EQ(m.ip_list_option(opt::kRouter), std::vector<Ipv4Addr>{pool_ip(1)});
  EXPECT_EQ(m.ip_list_option(opt::kDomainNameServers), pool.dns);
  EXPECT_EQ(m.u32_option(opt::kLeaseTime), 3600u);
  EXPECT_EQ(table.find(test_mac(1))->hostname, "cam");
}

TEST_F(PacketHandlerTest, ReplySizesFollowThePool) {
  struct Case {
    bool gateway;
    std::size_t dns;
    std::size_t size;
  };
  // 240 + 3 (53) + 6 (54) + 6 (1) + 6 (51) + 1 (end) gives 262; a router adds 6 for 268; DNS adds
  // 2 plus 4 per server, so one gives 274 and three give 282, and with none option 6 is left out.
  for (const Case c : {Case{false, 0, 262}, Case{true, 0, 268}, Case{true, 1, 274}, Case{true, 3, 282}}) {
    pool.gateway = c.gateway ? std::optional(pool_ip(1)) : std::nullopt;
    pool.dns.assign(c.dns, pool_ip(1));
    // Each case starts empty, so its DISCOVER gets a new offer built from that case's pool.
    table.clear();
    auto r = send(RequestBuilder(Type::Discover, test_mac(1)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes.size(), c.size) << c.gateway << " " << c.dns;
  }
}

TEST_F(PacketHandlerTest, RequestAfterOfferGetsAck) {
  // The DISCOVER names no address, so the offer goes to .10, the range's first.
  ASSERT_TRUE(send(RequestBuilder(Type::Discover, test_mac(1))));
  // Naming this server and the offered address binds it; the ACK is still broadcast because the
  // request has no ciaddr.
  auto r = send(RequestBuilder(Type::Request, test_mac(1)).server_id(pool.server_ip).requested(pool_ip(10)));
  const DhcpMessage m = decoded(r);
  EXPECT_EQ(m.message_type(), Type::Ack);
  EXPECT_EQ(m.yiaddr, pool_ip(10));
  EXPECT_EQ(wire_codes(r->bytes), (Bytes{1, 3, 6, 51, 53, 54, 255}));
  EXPECT_EQ(r->bytes.size(), 274u);
  EXPECT_EQ(r->destination, std::nullopt);
  EXPECT_EQ(table.active_leases(now).size(), 1u);
}

TEST_F(PacketHandlerTest, ConfiguredLeaseTimeIsSentUnclamped) {
  pool.lease_time_secs = 30;
  auto r = send(RequestBuilder(Type::Request, test_mac(1)));
  EXPECT_EQ(decoded(r).u32_option(opt::kLeaseTime), 30u);
  // The table still lists the lease 59 seconds on, so the time it holds a lease is not the 30
  // seconds sent to the client.
  EXPECT_EQ(table.active_leases(now + std::chrono::seconds{59}).size(), 1u);
}

TEST_F(PacketHandlerTest, RefusedRequestGetsBareBroadcastNak) {
  bind(test_mac(1), pool_ip(10));
  // test_mac(2) asks for .10, already bound to test_mac(1), from ciaddr .10 with the broadcast
  // flag clear.
  auto r =
      send(RequestBuilder(Type::Request, test_mac(2)).requested(pool_ip(10)).ciaddr(pool_ip(10)).flags(0));
  const DhcpMessage m = decoded(r);
  EXPECT_EQ(r->destination, std::nullopt);  // even though the request carried a ciaddr
  // 240 + 3 (53) + 6 (54) + 1 (end) gives 250: a NAK carries no mask, router, DNS or lease time.
  EXPECT_EQ(r->bytes.size(), 250u);
  EXPECT_EQ(wire_codes(r->bytes), (Bytes{53, 54, 255}));
  EXPECT_EQ(m.message_type(), Type::Nak);
  EXPECT_EQ(m.ip_option(opt::kServerId), pool.server_ip);
  // The NAK sets the broadcast flag although the request had it clear.
  EXPECT_EQ(m.flags, 0x8000);
  EXPECT_TRUE(m.yiaddr.is_unspecified());
  EXPECT_TRUE(m.ciaddr.is_unspecified());
}

TEST_F(PacketHandlerTest, RequestForForeignServerIsDroppedAndTableUntouched) {
  ASSERT_TRUE(send(RequestBuilder(Type::Discover, test_mac(1))));
  // A server identifier of .2 names another server: no reply, and the offered entry is neither
  // bound nor removed.
  EXPECT_FALSE(send(RequestBuilder(Type::Request, test_mac(1)).server_id(pool_ip(2)).requested(pool_ip(10))));
  EXPECT_EQ(table.find(test_mac(1))->state, LeaseState::Offered);
}

TEST_F(PacketHandlerTest, RenewalIsAnsweredToCiaddr) {
  bind(test_mac(1), pool_ip(10));
  // The renewal carries only ciaddr, no option 50 or server identifier, and is answered by unicast
  // to that ciaddr.
  auto r = send(RequestBuilder(Type::Request, test_mac(1)).ciaddr(pool_ip(10)));
  EXPECT_EQ(decoded(r).message_type(), Type::Ack);
  EXPECT_EQ(r->destination, pool_ip(10));
}

TEST_F(PacketHandlerTest, InformGetsAckWithoutLeaseTime) {
  // .60 lies outside the default .10-.50 range, yet the INFORM is acked, since it asks for options
  // only and creates no table entry.
  auto r = send(RequestBuilder(Type::Inform, test_mac(1)).ciaddr(pool_ip(60)));
  const DhcpMessage m = decoded(r);
  EXPECT_EQ(m.message_type(), Type::Ack);
  EXPECT_EQ(m.option(opt::kLeaseTime), nullptr);
  EXPECT_TRUE(m.yiaddr.is_unspecified());
  EXPECT_EQ(wire_codes(r->bytes), (Bytes{1, 3, 6, 53, 54, 255}));
  EXPECT_EQ(r->destination, pool_ip(60));
  EXPECT_EQ(table.size(), 0u);
}

TEST_F(PacketHandlerTest, ReplyDestinations) {
  const Ipv4Addr all_ones{255, 255, 255, 255};
  struct Case {
    const char* name;
    RequestBuilder request;
    std::optional<Ipv4Addr> destination;  // none: the pool's broadcast address
  };
  const Case cases[] = {
      {"discover without ciaddr", RequestBuilder(Type::Discover, test_mac(1)), std::nullopt},
      {"broadcast flag plays no part",
       RequestBuilder(Type::Discover, test_mac(1)).ciaddr(pool_ip(10)).flags(kBroadcastFlag), pool_ip(10)},
      {"inform to its ciaddr", RequestBuilder(Type::Inform, test_mac(1)).ciaddr(pool_ip(60)), pool_ip(60)},
      {"inform without ciaddr", RequestBuilder(Type::Inform, test_mac(1)), std::nullopt},
      {"inform from 255.255.255.255", RequestBuilder(Type::Inform, test_mac(1)).ciaddr(all_ones),
       std::nullopt},
      {"discover from 255.255.255.255", RequestBuilder(Type::Discover, test_mac(1)).ciaddr(all_ones),
       std::nullopt},
      {"request from 255.255.255.255", RequestBuilder(Type::Request, test_mac(1)).ciaddr(all_ones),
       std::nullopt},
  };
  for (const auto& c : cases) {
    table.clear();
    auto r = send(c.request);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->destination, c.destination) << c.name;
  }
}

TEST_F(PacketHandlerTest, ReplyCarriesTheRequestsHlenAndThoseChaddrBytes) {
  std::array<std::uint8_t, 16> chaddr;
  // chaddr holds 0xA0 to 0xAF, so each echoed byte shows its position; its first six bytes also
  // form the client's MAC.
  for (std::size_t i = 0; i < chaddr.size(); ++i) chaddr[i] = static_cast<std::uint8_t>(0xA0 + i);
  const MacAddr client{{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}};
  // test_mac(9) holds .10, so the client's REQUEST for .10 in the last case is refused with a NAK.
  bind(test_mac(9), pool_ip(10));
  struct Case {
    const char* name;
    RequestBuilder request;
  };
  const Case cases[] = {
      {"offer, hlen 6", RequestBuilder(Type::Discover, client).chaddr(chaddr).hlen(6)},
      {"offer, hlen 10", RequestBuilder(Type::Discover, client).chaddr(chaddr).hlen(10)},
      {"inform ack, hlen 16", RequestBuilder(Type::Inform, client).chaddr(chaddr).hlen(16)},
      {"nak, hlen 7", RequestBuilder(Type::Request, client).chaddr(chaddr).hlen(7).requested(pool_ip(10))},
  };
  for (const auto& c : cases) {
    const DhcpMessage m = decoded(send(c.request));
    // Reads hlen back from the builder's message, so the expectation follows whatever each case
    // sent.
    const std::uint8_t hlen = c.request.message().hlen;
    std::array<std::uint8_t, 16> echoed{};
    // Only the first hlen bytes are expected back and the rest stay zero: hlen 6 gives A0 to A5
    // followed by ten zeros.
    std::copy_n(chaddr.begin(), hlen, echoed.begin());
    EXPECT_EQ(m.hlen, hlen) << c.name;
    EXPECT_EQ(m.chaddr, echoed) << c.name;
  }
}

TEST_F(PacketHandlerTest, RelayedRequestIsAnsweredLocally) {
  // A relayed DISCOVER is still broadcast on the local pool, with giaddr echoed in the reply.
  auto r = send(RequestBuilder(Type::Discover, test_mac(1)).giaddr(Ipv4Addr{10, 1, 1, 1}));
  EXPECT_EQ(r->destination, std::nullopt);
  EXPECT_EQ(decoded(r).giaddr, (Ipv4Addr{10, 1, 1, 1}));
}

// A RELEASE frees the address at once; a DECLINE says another host answers on it, so
// it is kept from every client (no lease, not listed) and a REQUEST for it is refused.
TEST_F(PacketHandlerTest, DeclineHoldsTheAddressAndReleaseFreesIt) {
  struct Case {
    Type type;
    Ipv4Addr next_offer;
    Type request_for_it;
  };
  for (const Case c :
       {Case{Type::Decline, pool_ip(11), Type::Nak}, Case{Type::Release, pool_ip(10), Type::Ack}}) {
    table.clear();
    bind(test_mac(1), pool_ip(10));
    // Neither RELEASE nor DECLINE is answered, and either one leaves no entry and no lease.
    EXPECT_FALSE(send(RequestBuilder(c.type, test_mac(1)).requested(pool_ip(10))));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(table.active_leases(now).empty());
    // Snapshot of the table just after the RELEASE or DECLINE.
    const LeaseTable after = table;
    EXPECT_EQ(decoded(send(RequestBuilder(Type::Discover, test_mac(2)))).yiaddr, c.next_offer);
    // Restoring the snapshot drops test_mac(2)'s offer, which in the RELEASE case sits on .10 and
    // could refuse test_mac(3)'s REQUEST for that reason instead of the release's.
    table = after;
    EXPECT_EQ(decoded(send(RequestBuilder(Type::Request, test_mac(3)).requested(pool_ip(10)))).message_type(),
              c.request_for_it);
  }
  table.clear();
  bind(test_mac(1), pool_ip(10));
  // test_mac(9) holds nothing, so its RELEASE and DECLINE change nothing: the entry stays, .11 is
  // not held, and .11 is offered next only because .10 is still bound.
  EXPECT_FALSE(send(RequestBuilder(Type::Release, test_mac(9))));
  EXPECT_FALSE(send(RequestBuilder(Type::Decline, test_mac(9)).requested(pool_ip(11))));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(decoded(send(RequestBuilder(Type::Discover, test_mac(2)))).yiaddr, pool_ip(11));
}

// A DECLINE counts only for the address this server bound to the client (option 50),
// and only when it names this server or none; any other leaves entry and table as they
// were (an offer-only DECLINE from five clients would take a pool of five).
TEST_F(PacketHandlerTest, DeclineCountsOnlyForTheBoundAddressFromUs) {
  const auto decline = [] { return RequestBuilder(Type::Decline, test_mac(1)); };
  struct Case {
    const char* name;
    bool bound;  // else only offered .10
    RequestBuilder request;
    bool honoured;
  };
  const Case cases[] = {
      {"bound address, no server identifier", true, decline().requested(pool_ip(10)), true},
      {"bound address, our identifier", true, decline().requested(pool_ip(10)).server_id(pool.server_ip),
       true},
      {"bound address, another server's", true, decline().requested(pool_ip(10)).server_id(pool_ip(2)),
       false},
      {"no option 50", true, decline(), false},
      {"another address", true, decline().requested(pool_ip(11)), false},
      {"only offered", false, decline().requested(pool_ip(10)).server_id(pool.server_ip), false},
  };
  for (const auto& c : cases) {
    // Each case starts empty, then either binds .10 to test_mac(1) or only offers it through a
    // DISCOVER.
    table.clear();
    if (c.bound) {
      bind(test_mac(1), pool_ip(10));
    } else {
      ASSERT_EQ(decoded(send(RequestBuilder(Type::Discover, test_mac(1)))).yiaddr, pool_ip(10)) << c.name;
    }
    // Kept so an ignored DECLINE can be shown to leave the entry's state, Bound or Offered, as it
    // was.
    const LeaseState before = table.find(test_mac(1))->state;
    // No DECLINE gets a reply, honoured or not.
    EXPECT_FALSE(send(c.request)) << c.name;
    if (c.honoured) {
      EXPECT_EQ(table.find(test_mac(1)), nullptr) << c.name;
    } else {
      ASSERT_NE(table.find(test_mac(1)), nullptr) << c.name;
      EXPECT_EQ(table.find(test_mac(1))->state, before) << c.name;
      EXPECT_EQ(table.find(test_mac(1))->ip, pool_ip(10)) << c.name;
    }
    // Either way .10 stays from the next client, held or still the first client's.
    EXPECT_EQ(decoded(send(RequestBuilder(Type::Discover, test_mac(2)))).yiaddr, pool_ip(11)) << c.name;
  }
}

// A discovering client's ciaddr is no address it asks for: only option 50 asks, and a
// stale ciaddr does not win over the table's order.
TEST_F(PacketHandlerTest, DiscoverIsOfferedByOption50NotCiaddr) {
  struct Case {
    const char* name;
    RequestBuilder request;
    Ipv4Addr offered;
  };
  // With ciaddr .30 alone the offer stays at .10, the first free address; adding option 50 for .40
  // moves it to .40.
  const Case cases[] = {
      {"ciaddr only", RequestBuilder(Type::Discover, test_mac(1)).ciaddr(pool_ip(30)), pool_ip(10)},
      {"ciaddr and option 50",
       RequestBuilder(Type::Discover, test_mac(1)).ciaddr(pool_ip(30)).requested(pool_ip(40)), pool_ip(40)},
  };
  for (const auto& c : cases) {
    table.clear();
    EXPECT_EQ(decoded(send(c.request)).yiaddr, c.offered) << c.name;
  }
}

// With the cable to ask, a DISCOVER of an address that is not yet the client's waits
// (no reply, the address held for it as Checking); the client's own address, in its
// entry or its REQUEST, goes out at once.
TEST_F(PacketHandlerTest, OnlyANewAddressWaitsForTheCable) {
  struct Case {
    const char* name;
    std::optional<LeaseState> entry;  // test_mac(1)'s entry at .20 before
    RequestBuilder request;
    std::optional<PendingOffer> pending;
    std::optional<Type> reply;
  };
  const auto discover = [] { return RequestBuilder(Type::Discover, test_mac(1)); };
  const PendingOffer new_address{test_mac(1), pool_ip(10)};
  const Case cases[] = {
      {"new client", std::nullopt, discover(), new_address, std::nullopt},
      {"new client asking for an address", std::nullopt, discover().requested(pool_ip(30)),
       PendingOffer{test_mac(1), pool_ip(30)}, std::nullopt},
      {"bound client discovering again", LeaseState::Bound, discover(), std::nullopt, Type::Offer},
      {"offered client discovering again", LeaseState::Offered, discover().requested(pool_ip(30)),
       std::nullopt, Type::Offer},
      {"client whose check runs, again", LeaseState::Checking, discover(),
       PendingOffer{test_mac(1), pool_ip(20)}, std::nullopt},
      {"renewal", LeaseState::Bound, RequestBuilder(Type::Request, test_mac(1)).ciaddr(pool_ip(20)),
       std::nullopt, Type::Ack},
      {"unknown client's REQUEST", std::nullopt,
       RequestBuilder(Type::Request, test_mac(1)).requested(pool_ip(30)), std::nullopt, Type::Ack},
  };
  for (const auto& c : cases) {
    table.clear();
    if (c.entry == LeaseState::Bound) bind(test_mac(1), pool_ip(20));
    if (c.entry == LeaseState::Offered) {
      ASSERT_TRUE(table.offer(pool, test_mac(1), std::nullopt, pool_ip(20), now));
    }
    if (c.entry == LeaseState::Checking) {
      // The trailing true creates the entry as Checking, as a check still in progress would leave
      // it.
      ASSERT_TRUE(table.offer(pool, test_mac(1), std::nullopt, pool_ip(20), now, true));
    }
    // AskCableFirst makes a new address wait for the cable check, unlike the fixture's send.
    const auto answer = handle_packet(table, pool, c.request.bytes(), now, NewOffers::AskCableFirst);
    const auto* pending = std::get_if<PendingOffer>(&answer);
    // Compared as optionals, so a missing PendingOffer and an unexpected one both fail.
    EXPECT_EQ(pending ? std::optional(*pending) : std::nullopt, c.pending) << c.name;
    const auto r = reply_in(answer);
    EXPECT_EQ(r.has_value(), c.reply.has_value()) << c.name;
    if (r && c.reply) {
      EXPECT_EQ(decoded(r).message_type(), *c.reply) << c.name;
    }
    if (c.pending) {
      EXPECT_EQ(table.find(test_mac(1))->state, LeaseState::Checking) << c.name;
      EXPECT_TRUE(table.active_leases(now).empty()) << c.name;
      // Held from every other client meanwhile.
      EXPECT_NE(decoded(send(RequestBuilder(Type::Discover, test_mac(2)))).yiaddr, c.pending->ip) << c.name;
    }
  }
}

// With every address taken or declined, a DISCOVER gets no answer.
TEST_F(PacketHandlerTest, DiscoverWithNoFreeAddressIsUnanswered) {
  // The range shrinks to .10 and .11, and both are bound just below.
  pool.range_end = pool_ip(11);
  bind(test_mac(1), pool_ip(10));
  bind(test_mac(2), pool_ip(11));
  EXPECT_FALSE(send(RequestBuilder(Type::Discover, test_mac(3))));
  // The DECLINE of .11 is honoured: test_mac(2)'s entry goes, but .11 stays held.
  EXPECT_FALSE(send(RequestBuilder(Type::Decline, test_mac(2)).requested(pool_ip(11))));
  EXPECT_FALSE(send(RequestBuilder(Type::Discover, test_mac(3))));
  // Even the client that declined .11 is not offered it again.
  EXPECT_FALSE(send(RequestBuilder(Type::Discover, test_mac(2))));
}

// A REQUEST without option 50 asks for its ciaddr: a client renewing or rebinding the
// address it holds, which the table may have forgotten at a Stop and Start.
TEST_F(PacketHandlerTest, RequestWithoutOption50AsksForItsCiaddr) {
  const Ipv4Addr all_ones{255, 255, 255, 255};
  struct Case {
    const char* name;
    bool known;  // test_mac(2) is bound to .20
    RequestBuilder request;
    std::optional<Ipv4Addr> bound;  // none: DHCPNAK
  };
  const auto renew = [](Ipv4Addr ciaddr) {
    return RequestBuilder(Type::Request, test_mac(2)).ciaddr(ciaddr);
  };
  const Case cases[] = {
      {"unknown, free address", false, renew(pool_ip(30)), pool_ip(30)},
      {"unknown, held by another", false, renew(pool_ip(10)), std::nullopt},
      {"unknown, declined by another", false, renew(pool_ip(12)), std::nullopt},
      {"unknown, outside range", false, renew(pool_ip(60)), std::nullopt},
      {"unknown, the server's address", false, renew(pool.server_ip), std::nullopt},
      {"unknown, rebinding by broadcast", false, renew(pool_ip(30)).flags(kBroadcastFlag), pool_ip(30)},
      {"known, its own address", true, renew(pool_ip(20)), pool_ip(20)},
      {"known, another free address", true, renew(pool_ip(30)), std::nullopt},
      {"option 50 goes before ciaddr", false, renew(pool_ip(40)).requested(pool_ip(30)), pool_ip(30)},
      {"255.255.255.255 names no address", false, renew(all_ones), pool_ip(11)},
  };
  for (const auto& c : cases) {
    table.clear();
    bind(test_mac(1), pool_ip(10));
    // test_mac(3) binds .12 and then declines it, which holds .12 with no lease.
    ASSERT_TRUE(table.request(pool, test_mac(3), std::nullopt, pool_ip(12), now));
    ASSERT_TRUE(table.decline(test_mac(3), pool_ip(12), now));
    if (c.known) bind(test_mac(2), pool_ip(20));
    const DhcpMessage m = decoded(send(c.request));
    if (c.bound) {
      EXPECT_EQ(m.message_type(), Type::Ack) << c.name;
      EXPECT_EQ(m.yiaddr, *c.bound) << c.name;
      ASSERT_NE(table.find(test_mac(2)), nullptr) << c.name;
      EXPECT_EQ(table.find(test_mac(2))->ip, *c.bound) << c.name;
    } else {
      EXPECT_EQ(m.message_type(), Type::Nak) << c.name;
      // A NAK adds no entry for an unknown client and leaves a known client's .20 entry in place.
      EXPECT_EQ(table.find(test_mac(2)) != nullptr, c.known) << c.name;
    }
  }
}

TEST_F(PacketHandlerTest, DroppedRequests) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const auto discover = [] { return RequestBuilder(Type::Discover, test_mac(1)); };
  // 100 bytes falls short of the 240 bytes of header and cookie.
  Bytes truncated = discover().bytes();
  truncated.resize(100);
  // Every case must be dropped with no reply and no entry; hlen 5 and 17 are dropped while 6 and
  // 16 are accepted.
  const Case cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"boot reply", discover().op(kBootReply).bytes()},
      {"plain BOOTP, no option 53", discover().without(opt::kMessageType).bytes()},
      {"server's own type", RequestBuilder(Type::Offer, test_mac(1)).bytes()},
      {"unknown type", discover().option(opt::kMessageType, {9}).bytes()},
      {"hlen 5", discover().hlen(5).bytes()},
      {"hlen 17", discover().hlen(17).bytes()},
      {"zero hardware address", discover().chaddr_zero().bytes()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(is_nothing(handle_packet(table, pool, c.bytes, now))) << c.name;
    EXPECT_EQ(table.size(), 0u) << c.name;
  }
  EXPECT_TRUE(send(discover().hlen(16))) << "hlen 16 is usable";
}

TEST_F(PacketHandlerTest, IgnoredClientsAreDropped) {
  // A DISCOVER from a listed MAC is dropped and makes no entry; one from any other MAC still gets
  // its offer.
  const MacAddr ignored[] = {test_mac(7)};
  EXPECT_TRUE(is_nothing(
      handle_datagram(table, pool, RequestBuilder(Type::Discover, test_mac(7)).bytes(), ignored, now)));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(reply_in(
      handle_datagram(table, pool, RequestBuilder(Type::Discover, test_mac(8)).bytes(), ignored, now)));
}

TEST_F(PacketHandlerTest, GarbageOfEveryLengthNeverCrashes) {
  // A fixed seed, so any crash shows up again on every run.
  std::mt19937 rng(7);
  const MacAddr ignored[] = {test_mac(7)};
  const Bytes valid = RequestBuilder(Type::Request, test_mac(1)).requested(pool_ip(12)).hostname("x").bytes();
  // The loop checks nothing; the test passes when every call returns, for each length from 0 to
  // 2048 bytes.
  for (std::size_t len = 0; len <= 2048; ++len) {
    Bytes b(len);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    // Keep a valid header start and cookie on most, so the deeper paths see random options.
    if (len >= valid.size() && len % 4 != 0) std::copy(valid.begin(), valid.begin() + 240, b.begin());
    (void)handle_datagram(table, pool, b, ignored, now);
  }
  // Changes one byte of a valid REQUEST at a time, each pass starting again from the unchanged
  // copy.
  for (std::size_t i = 0; i < valid.size(); ++i) {
    Bytes b = valid;
    // OR with 1 keeps the XOR mask nonzero, so the chosen byte always changes.
    b[i] ^= static_cast<std::uint8_t>(rng() | 1);
    (void)handle_datagram(table, pool, b, ignored, now);
  }
}

}  // namespace
}  // namespace zantry
