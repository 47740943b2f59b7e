/*
 * Checks the ARP codec: a reply survives encoding and decoding, bytes past the first 28 are
 * ignored, and each bad length or header field is refused.
 */
#include "common/arp_packet.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

using Bytes = std::vector<std::uint8_t>;

const ArpPacket kReply{ArpPacket::kReply, MacAddr{{0x02, 1, 2, 3, 4, 5}}, Ipv4Addr{192, 168, 99, 10},
                       MacAddr{{0x02, 9, 9, 9, 9, 9}}, Ipv4Addr{192, 168, 99, 1}};

TEST(ArpPacketTest, RoundTripsAndTakesPadding) {
  Bytes bytes = encode_arp_packet(kReply);
  ASSERT_EQ(bytes.size(), 28u);
  // The eight header bytes: hardware type 1, protocol 0x0800, lengths 6 and 4, and operation 2 for
  // a reply.
  EXPECT_EQ((Bytes(bytes.begin(), bytes.begin() + 8)), (Bytes{0, 1, 8, 0, 6, 4, 0, 2}));
  EXPECT_EQ(decode_arp_packet(bytes), kReply);
  bytes.resize(46, 0);  // Ethernet's minimum frame pads it
  EXPECT_EQ(decode_arp_packet(bytes), kReply);
}

TEST(ArpPacketTest, RefusesWhatIsNoEthernetIpv4RequestOrReply) {
  const Bytes good = encode_arp_packet(kReply);
  struct Case {
    const char* name;
    std::size_t at;  // byte changed, or the length kept when `value` is negative
    int value;
  };
  const Case cases[] = {
      {"empty", 0, -1},
      {"one short", 27, -1},
      {"hardware type", 1, 6},
      {"protocol type", 2, 0x86},
      {"hardware length", 4, 8},
      {"protocol length", 5, 16},
      {"operation 3 (RARP)", 7, 3},
      {"operation 0", 7, 0},
  };
  for (const auto& c : cases) {
    Bytes b = good;
    // A negative value truncates to `at` bytes, so "empty" keeps none and "one short" keeps 27;
    // otherwise one header byte is overwritten.
    if (c.value < 0) {
      b.resize(c.at);
    } else {
      b[c.at] = static_cast<std::uint8_t>(c.value);
    }
    EXPECT_FALSE(decode_arp_packet(b)) << c.name;
  }
}

}  // namespace
}  // namespace zantry
