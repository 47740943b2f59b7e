/*
 * Tests parse_mac and format_mac. Six hex groups separated by colons or hyphens, mixed freely, are
 * accepted. Formatting always writes two upper-case digits per byte, joined by colons.
 */
#include "common/mac_addr.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

TEST(ParseMac, AcceptedForms) {
  struct Case {
    const char* text;
    const char* formatted;
  } cases[] = {
      {"aa:bb:cc:dd:ee:ff", "AA:BB:CC:DD:EE:FF"},    {"AA-BB-CC-DD-EE-FF", "AA:BB:CC:DD:EE:FF"},
      {"a:b:c:d:e:f", "0A:0B:0C:0D:0E:0F"},          {"aa-bb:cc-dd:ee-ff", "AA:BB:CC:DD:EE:FF"},
      {"+0a:00ff:0:1:02:000A", "0A:FF:00:01:02:0A"}, {"0:0:0:0:0:5", "00:00:00:00:00:05"},
  };
  // A group may have one leading '+' and leading zeros as long as its value fits a byte: "00ff" is
  // 0xFF and "000A" is 0x0A.
  for (const auto& c : cases) {
    auto mac = parse_mac(c.text);
    ASSERT_TRUE(mac) << c.text;
    EXPECT_EQ(format_mac(*mac), c.formatted);
  }
}

TEST(ParseMac, RefusedForms) {
  // "0100" is 0x100, one past a byte. A bare or doubled '+', a '-', a 0x prefix, blanks, empty
  // groups, a wrong group count and the dotted form are all refused.
  const char* cases[] = {
      "",
      "aabb.ccdd.eeff",
      "aa:bb:cc:dd:ee",
      "aa:bb:cc:dd:ee:ff:00",
      "aa:bb:cc:dd:ee:",
      ":aa:bb:cc:dd:ee",
      "aa::cc:dd:ee:ff",
      "0x0a:bb:cc:dd:ee:ff",
      "+:bb:cc:dd:ee:ff",
      "++a:bb:cc:dd:ee:ff",
      "0100:bb:cc:dd:ee:ff",
      " aa:bb:cc:dd:ee:ff",
      "aa:bb:cc:dd:ee:ff ",
      "aa:bb:cc:dd:ee:fg",
      "aa:b b:cc:dd:ee:ff",
      "-a:bb:cc:dd:ee:ff",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_mac(text)) << '"' << text << '"';
}

TEST(FormatMac, TwoUpperCaseDigitsEach) {
  EXPECT_EQ(format_mac(MacAddr{{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}}), "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ(format_mac(MacAddr{{5, 0, 0xFF, 0x10, 1, 0}}), "05:00:FF:10:01:00");
}

}  // namespace
}  // namespace zantry
