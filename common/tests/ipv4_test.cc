/*
 * Tests for parsing, printing and ordering IPv4 addresses. parse_ipv4 takes only strict dotted
 * quads, and each accepted one prints back to the same text. Ipv4Addr compares and converts as a
 * big-endian 32-bit number.
 */
#include "common/ipv4.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

TEST(Ipv4Parse, AcceptsStrictDottedQuads) {
  struct Case {
    const char* text;
    Ipv4Addr want;
  } cases[] = {
      {"0.0.0.0", {0, 0, 0, 0}},
      {"192.168.99.1", {192, 168, 99, 1}},
      {"255.255.255.255", {255, 255, 255, 255}},
      {"10.0.10.100", {10, 0, 10, 100}},
  };
  for (const auto& c : cases) {
    auto got = parse_ipv4(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
    // Each accepted text must print back unchanged, so every accepted case is already in the form
    // to_string writes.
    EXPECT_EQ(got->to_string(), c.text);
  }
}

TEST(Ipv4Parse, RefusesEverythingElse) {
  const char* cases[] = {
      "",         "1.2.3",     "1.2.3.4.5",  "01.2.3.4",   "1.2.3.04", "256.1.1.1", "1.2.3.4 ",
      " 1.2.3.4", "1. 2.3.4",  "1..2.3",     "1.2.3.",     ".1.2.3",   "+1.2.3.4",  "-1.2.3.4",
      "1.2.3.4x", "0x1.2.3.4", "1.2.3.1000", "1234.1.1.1", "00.0.0.0", "1.2.3.4\n", "255.255.255.2555",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_ipv4(text)) << '"' << text << '"';
}

TEST(Ipv4Addr, OrdersAsBigEndianNumber) {
  EXPECT_LT((Ipv4Addr{192, 168, 99, 10}), (Ipv4Addr{192, 168, 99, 50}));
  EXPECT_LT((Ipv4Addr{192, 168, 99, 250}), (Ipv4Addr{192, 168, 100, 1}));
  // The first octet sits in the top byte: 0xC0 is 192, 0xA8 is 168, 0x63 is 99 and 0x01 is 1.
  EXPECT_EQ(Ipv4Addr::from_u32(0xC0A86301), (Ipv4Addr{192, 168, 99, 1}));
  EXPECT_EQ((Ipv4Addr{255, 255, 255, 255}).to_u32(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zantry
