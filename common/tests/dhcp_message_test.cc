/*
 * Tests the DHCP message codec through its internal header. A full message round-trips, options go
 * out sorted by code and split past 255 bytes, and the header sits at fixed offsets. Malformed
 * input is refused with a specific error, both with and without the option length check, while
 * tolerated oddities still decode. Random or cut-short bytes never crash the decoder.
 */
#include "common/dhcp_message_internal.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zantry {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace opt = dhcp_option;

const Bytes kMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Sets the fields that make leaves alone and one option from each typed setter, so a round trip
// covers the header and four options.
DhcpMessage sample() {
  DhcpMessage m = DhcpMessage::make(0xDEADBEEF, Ipv4Addr{192, 168, 99, 60}, Ipv4Addr{192, 168, 99, 61},
                                    Ipv4Addr{192, 168, 99, 62}, Ipv4Addr{10, 0, 0, 1}, kMac);
  m.op = kBootReply;
  m.flags = kBroadcastFlag;
  m.secs = 7;
  m.hops = 1;
  m.set_message_type(DhcpMessageType::Offer);
  m.set_ip_option(opt::kServerId, Ipv4Addr{192, 168, 99, 1});
  m.set_u32_option(opt::kLeaseTime, 3600);
  m.set_text_option(opt::kHostName, "cam-01");
  return m;
}

// The wire bytes of a header with the magic cookie, then `options` verbatim.
Bytes wire(const Bytes& options) {
  // An empty message encodes as the 236-byte header, four cookie bytes and the end option;
  // dropping the last byte leaves 240 bytes to append raw options to.
  Bytes b = *encode_dhcp_message(DhcpMessage{});
  b.pop_back();  // the end option
  b.insert(b.end(), options.begin(), options.end());
  return b;
}

TEST(DhcpMessageTest, RoundTripKeepsEveryField) {
  const DhcpMessage m = sample();
  auto bytes = encode_dhcp_message(m);
  ASSERT_TRUE(bytes);
  auto back = decode_dhcp_message(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  // hlen 6 comes from the six bytes of kMac given to make.
  EXPECT_EQ(back->hlen, 6);
  EXPECT_EQ(back->message_type(), DhcpMessageType::Offer);
  EXPECT_EQ(back->ip_option(opt::kServerId), (Ipv4Addr{192, 168, 99, 1}));
  EXPECT_EQ(back->u32_option(opt::kLeaseTime), 3600u);
  EXPECT_EQ(back->text_option(opt::kHostName), "cam-01");
}

TEST(DhcpMessageTest, EncodesOptionsInCodeOrderThenEndWithoutPadding) {
  DhcpMessage m;
  m.set_ip_option(opt::kServerId, Ipv4Addr{1, 2, 3, 4});
  m.set_message_type(DhcpMessageType::Nak);
  m.set_message_type(DhcpMessageType::Nak);  // a second set replaces
  auto bytes = encode_dhcp_message(m);
  ASSERT_TRUE(bytes);
  // 236 header bytes, 4 cookie bytes, 3 for the message type, 6 for the server id and 1 for end
  // make 250; the server id was set first but still goes out after option 53.
  ASSERT_EQ(bytes->size(), 250u);
  const Bytes tail(bytes->begin() + 236, bytes->end());
  EXPECT_EQ(tail, (Bytes{99, 130, 83, 99, 53, 1, 6, 54, 4, 1, 2, 3, 4, 255}));
}

TEST(DhcpMessageTest, EmptyOptionGoesOutOnceWithLengthZero) {
  DhcpMessage m;
  m.set_option(200, {});
  auto bytes = encode_dhcp_message(m);
  ASSERT_TRUE(bytes);
  const Bytes tail(bytes->begin() + 236, bytes->end());
  // An option with no body still costs its code and a zero length byte.
  EXPECT_EQ(tail, (Bytes{99, 130, 83, 99, 200, 0, 255}));
}

TEST(DhcpMessageTest, HeaderLayout) {
  auto b = *encode_dhcp_message(sample());
  // Byte 1 holds hardware type 1 and byte 2 the length 6 of kMac. Bytes 4–7 hold the transaction
  // id big-endian, 10–11 the broadcast flag, 12–15 the first address given to make, 24–27 the
  // fourth, and 28–33 the hardware address.
  EXPECT_EQ(b[0], kBootReply);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 6);
  EXPECT_EQ((Bytes{b.begin() + 4, b.begin() + 8}), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ((Bytes{b.begin() + 10, b.begin() + 12}), (Bytes{0x80, 0x00}));
  EXPECT_EQ((Bytes{b.begin() + 12, b.begin() + 16}), (Bytes{192, 168, 99, 60}));
  EXPECT_EQ((Bytes{b.begin() + 24, b.begin() + 28}), (Bytes{10, 0, 0, 1}));
  EXPECT_EQ((Bytes{b.begin() + 28, b.begin() + 34}), kMac);
}

TEST(DhcpMessageTest, RemoveOption) {
  DhcpMessage m = sample();
  m.remove_option(opt::kLeaseTime);
  m.remove_option(opt::kRouter);  // absent: nothing happens
  EXPECT_EQ(m.option(opt::kLeaseTime), nullptr);
  // sample carries four options, so removing the lease time leaves three.
  EXPECT_EQ(m.options.size(), 3u);
}

TEST(DhcpMessageTest, RefusedInputs) {
  struct Case {
    const char* name;
    Bytes bytes;
    DhcpCodecError error;
  };
  // Dropping one more byte from the 240 leaves the cookie incomplete.
  Bytes short_msg = wire({});
  short_msg.pop_back();
  Bytes no_cookie = wire({});
  no_cookie[236] = 0;
  const Case cases[] = {
      {"empty", {}, DhcpCodecError::TooShort},
      {"one short of the cookie", short_msg, DhcpCodecError::TooShort},
      {"no magic cookie", no_cookie, DhcpCodecError::BadMagicCookie},
      {"code without length", wire({12}), DhcpCodecError::OptionOverrun},
      {"body overruns", wire({12, 5, 'a', 'b'}), DhcpCodecError::OptionOverrun},
      {"53 of two bytes", wire({53, 2, 1, 1, 255}), DhcpCodecError::BadOptionLength},
      {"53 empty", wire({53, 0, 255}), DhcpCodecError::BadOptionLength},
      {"53 repeated", wire({53, 1, 1, 53, 1, 3, 255}), DhcpCodecError::BadOptionLength},
      {"50 of three bytes", wire({50, 3, 1, 2, 3, 255}), DhcpCodecError::BadOptionLength},
      {"54 of five bytes", wire({54, 5, 1, 2, 3, 4, 5, 255}), DhcpCodecError::BadOptionLength},
  };
  for (const auto& c : cases) {
    auto r = decode_dhcp_message(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    // Without the length check only the walk can refuse.
    auto unchecked = decode_dhcp_message_unchecked(c.bytes);
    // Only length errors depend on the check; short input, a missing cookie and overruns must fail
    // the same way either way.
    if (c.error == DhcpCodecError::BadOptionLength) {
      EXPECT_TRUE(unchecked) << c.name;
    } else {
      ASSERT_FALSE(unchecked) << c.name;
      EXPECT_EQ(unchecked.error(), c.error) << c.name;
    }
  }
}

TEST(DhcpMessageTest, TolerantInputs) {
  struct Case {
    const char* name;
    Bytes options;
    std::map<std::uint8_t, Bytes> expected;
  };
  const Case cases[] = {
      {"no options, no end", {}, {}},
      {"pads skipped", {0, 0, 53, 1, 1, 0, 255}, {{53, {1}}}},
      {"missing end", {53, 1, 3}, {{53, {3}}}},
      {"bytes after end ignored", {53, 1, 1, 255, 12, 200}, {{53, {1}}}},
      {"repeated host name concatenated", {12, 2, 'a', 'b', 12, 1, 'c', 255}, {{12, {'a', 'b', 'c'}}}},
      {"unknown option of any length", {200, 0, 201, 3, 1, 2, 3, 255}, {{200, {}}, {201, {1, 2, 3}}}},
      {"split address list joined", {6, 4, 1, 1, 1, 1, 6, 4, 2, 2, 2, 2}, {{6, {1, 1, 1, 1, 2, 2, 2, 2}}}},
      // Malformed options that nothing decides on keep the message readable.
      {"router list of six bytes",
       {53, 1, 2, 3, 6, 1, 2, 3, 4, 5, 6, 255},
       {{53, {2}}, {3, {1, 2, 3, 4, 5, 6}}}},
      {"mask and lease time of two bytes", {1, 2, 255, 0, 51, 2, 0, 1}, {{1, {255, 0}}, {51, {0, 1}}}},
  };
  // Bodies are joined per code in the map, pads are skipped, and everything after the end option
  // is dropped.
  for (const auto& c : cases) {
    auto r = decode_dhcp_message(wire(c.options));
    ASSERT_TRUE(r) << c.name << ": " << message(r.error());
    EXPECT_EQ(r->options, c.expected) << c.name;
  }
}

TEST(DhcpMessageTest, HostNameText) {
  struct Case {
    Bytes raw;
    std::optional<std::string> expected;
  };
  // Trailing NUL bytes are trimmed, and a body that is empty after trimming reads as none. An
  // invalid byte becomes U+FFFD, and an inner NUL is kept.
  const Case cases[] = {
      {{'c', 'a', 'm'}, "cam"},
      {{'c', 'a', 'm', 0}, "cam"},
      {{'c', 'a', 'm', 0, 0}, "cam"},
      {{0}, std::nullopt},
      {{}, std::nullopt},
      {{'a', 0xFF, 'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {{'a', 0, 'b'}, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    DhcpMessage m;
    m.set_option(opt::kHostName, c.raw);
    EXPECT_EQ(m.text_option(opt::kHostName), c.expected);
  }
}

TEST(DhcpMessageTest, TypedReadersRefuseOtherLengths) {
  DhcpMessage m;
  m.set_option(opt::kRequestedIp, {1, 2, 3});
  m.set_option(opt::kMessageType, {});
  // Typed readers want their exact width: three bytes is no address and an empty body is no type;
  // an absent option is none as well.
  EXPECT_EQ(m.ip_option(opt::kRequestedIp), std::nullopt);
  EXPECT_EQ(m.message_type(), std::nullopt);
  EXPECT_EQ(m.ip_option(opt::kServerId), std::nullopt);
}

TEST(DhcpMessageTest, LongOptionSplitsAndJoins) {
  DhcpMessage m;
  std::vector<Ipv4Addr> dns(70, Ipv4Addr{9, 9, 9, 9});  // 280 bytes
  m.set_ip_list_option(opt::kDomainNameServers, dns);
  auto bytes = encode_dhcp_message(m);
  ASSERT_TRUE(bytes);
  // 70 addresses are 280 bytes, more than one option holds. They go out as 255 and 25 bytes, each
  // with a code and a length, after the 240-byte header and cookie, plus the end byte: 525.
  EXPECT_EQ(bytes->size(), 240u + 2 + 255 + 2 + 25 + 1);
  auto back = decode_dhcp_message(*bytes);
  ASSERT_TRUE(back);
  // Decoding joins the two pieces back into one list.
  EXPECT_EQ(back->ip_list_option(opt::kDomainNameServers), dns);
}

TEST(DhcpMessageTest, EncodeFailures) {
  DhcpMessage m;
  m.hlen = 17;
  // hlen 17 exceeds the sixteen hardware bytes the header keeps.
  EXPECT_EQ(encode_dhcp_message(m).error(), DhcpCodecError::BadHardwareLength);
  DhcpMessage n;
  n.set_option(opt::kEnd, {1});
  // The end code cannot carry a body, so encoding refuses it.
  EXPECT_EQ(encode_dhcp_message(n).error(), DhcpCodecError::ReservedOptionCode);
}

TEST(DhcpMessageTest, MakeKeepsAtMostSixteenHardwareBytes) {
  const Bytes long_hw(20, 0xAB);
  // Twenty hardware bytes are cut to sixteen, and make adds no option.
  auto m = DhcpMessage::make(1, {}, {}, {}, {}, long_hw);
  EXPECT_EQ(m.hlen, 16);
  EXPECT_EQ(m.options.size(), 0u);
}

TEST(DhcpMessageTest, GarbageNeverCrashes) {
  std::mt19937 rng(12345);
  const Bytes valid = *encode_dhcp_message(sample());
  // Covers every length from 0 to 700, with seeded random bytes, so a failure repeats.
  for (std::size_t len = 0; len <= 700; ++len) {
    Bytes b(len);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    // Half the cases carry a valid cookie, so the option walk sees random bytes.
    if (len >= kDhcpMinSize && len % 2 == 0) std::copy_n(valid.begin() + 236, 4, b.begin() + 236);
    (void)decode_dhcp_message(b);
  }
  // Then every prefix of a valid message, from empty to whole.
  for (std::size_t cut = 0; cut <= valid.size(); ++cut) {
    (void)decode_dhcp_message(std::span(valid).first(cut));
  }
}

}  // namespace
}  // namespace zantry
