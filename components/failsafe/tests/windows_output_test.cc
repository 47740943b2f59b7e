#include "components/failsafe/windows_output_internal.h"

#include <gtest/gtest.h>

#include "components/failsafe/tests/fixture.h"
#include "components/failsafe/tests/printers.h"

namespace zantry {
namespace {

using testing::read_fixture;
using testing::with_crlf;

Ipv4Addr ip(std::string_view text) { return parse_ipv4(text).value(); }

TEST(ParseRouteStatus, Fixtures) {
  struct Case {
    std::string fixture;
    std::string server;
    RouteStatus want;
  } cases[] = {
      // The server's row comes after another interface's default route.
      {"route_print_en.txt", "192.168.99.1", RouteStatus::Present},
      {"route_print_en.txt", "192.168.178.20", RouteStatus::Present},
      {"route_print_en.txt", "192.168.99.10", RouteStatus::Absent},
      // A persistent route's gateway is in the third column, not an interface.
      {"route_print_en.txt", "10.0.0.5", RouteStatus::Absent},
      {"route_print_de.txt", "192.168.178.33", RouteStatus::Present},
      {"route_print_de.txt", "192.168.99.1", RouteStatus::Absent},  // "Routentabelle"
      {"route_print_fr.txt", "10.20.0.17", RouteStatus::Present},
      // No "route" and no "Network Destination" in French: not recognised, so it blocks.
      {"route_print_fr.txt", "192.168.99.1", RouteStatus::Unknown},
      {"route_usage.txt", "192.168.99.1", RouteStatus::Absent},
  };
  for (const auto& c : cases) {
    auto text = read_fixture(c.fixture);
    ASSERT_FALSE(text.empty()) << c.fixture;
    EXPECT_EQ(parse_route_status(text, ip(c.server)), c.want) << c.fixture << " " << c.server;
    EXPECT_EQ(parse_route_status(with_crlf(text), ip(c.server)), c.want) << c.fixture << " crlf";
  }
}

TEST(ParseRouteStatus, SmallOutputs) {
  struct Case {
    std::string text;
    RouteStatus want;
  } cases[] = {
      {"", RouteStatus::Unknown},
      {" \r\n\t\n", RouteStatus::Unknown},
      {"The requested operation requires elevation.\n", RouteStatus::Unknown},
      {"\nERROR: bad ROUTE syntax\n", RouteStatus::Absent},
      {"Network Destination  Netmask\n", RouteStatus::Absent},
      // The fourth column must equal the address text, not begin it.
      {"0.0.0.0 0.0.0.0 10.0.0.1 10.0.0.5 25\n", RouteStatus::Unknown},
      {"0.0.0.0 0.0.0.0 10.0.0.1 10.0.0.50\n", RouteStatus::Present},  // four columns are enough
      {"  0.0.0.0\t0.0.0.0  On-link  10.0.0.50  5", RouteStatus::Present},
      {"0.0.0.0 0.0.0.0 10.0.0.50\n", RouteStatus::Unknown},  // three columns
      {"0.0.0.00 0.0.0.0 x 10.0.0.50 1\n", RouteStatus::Unknown},
      {"0.0.0.0 255.0.0.0 x 10.0.0.50 1\n", RouteStatus::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_route_status(c.text, ip("10.0.0.50")), c.want) << c.text;
}

TEST(ParseDefaultRouteIp, PicksLowestMetricFirstOnTies) {
  EXPECT_EQ(parse_default_route_ip(read_fixture("route_print_en.txt")), ip("192.168.99.1"));
  EXPECT_EQ(parse_default_route_ip(with_crlf(read_fixture("route_print_de.txt"))), ip("192.168.178.33"));

  struct Case {
    std::string text;
    std::optional<Ipv4Addr> want;
  } cases[] = {
      {"", std::nullopt},
      {"0.0.0.0 0.0.0.0 g 10.0.0.1 25\n0.0.0.0 0.0.0.0 g 10.0.0.2 10\n", ip("10.0.0.2")},
      {"0.0.0.0 0.0.0.0 g 10.0.0.1 25\n0.0.0.0 0.0.0.0 g 10.0.0.2 25\n", ip("10.0.0.1")},
      {"0.0.0.0 0.0.0.0 g 10.0.0.1 x\n0.0.0.0 0.0.0.0 g 10.0.0.2 4294967294\n", ip("10.0.0.2")},
      // Unreadable and the maximum metric are equal: the earlier row stays.
      {"0.0.0.0 0.0.0.0 g 10.0.0.1 4294967296\n0.0.0.0 0.0.0.0 g 10.0.0.2 4294967295\n", ip("10.0.0.1")},
      {"0.0.0.0 0.0.0.0 g 10.0.0.1 9\n0.0.0.0 0.0.0.0 g 10.0.0.2 +8\n", ip("10.0.0.2")},
      {"0.0.0.0 0.0.0.0 g 10.0.0.1\n", std::nullopt},     // four columns: no candidate
      {"0.0.0.0 0.0.0.0 g 10.0.0.01 1\n", std::nullopt},  // not an address
      {"0.0.0.0 0.0.0.0 g Default 1\n0.0.0.0 0.0.0.0 g 10.0.0.3 7\n", ip("10.0.0.3")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_default_route_ip(c.text), c.want) << c.text;
}

TEST(RouteMetric, ReadsUnsigned32WithOnePlus) {
  struct Case {
    std::string text;
    std::uint32_t want;
  } cases[] = {
      {"0", 0},
      {"25", 25},
      {"+25", 25},
      {"0025", 25},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"++1", 4294967295u},
      {"+", 4294967295u},
      {"-1", 4294967295u},
      {"1e3", 4294967295u},
      {"Default", 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(route_metric(c.text), c.want) << c.text;
}

TEST(OutputLines, SplitsAtLineFeedsDroppingCarriageReturns) {
  using L = std::vector<std::string_view>;
  EXPECT_EQ(output_lines(""), L{});
  EXPECT_EQ(output_lines("a\r\nb\n"), (L{"a", "b"}));
  EXPECT_EQ(output_lines("a\n\nb"), (L{"a", "", "b"}));
  EXPECT_EQ(output_lines("\n"), L{""});
  EXPECT_EQ(output_lines("a\rb\r"), L{"a\rb\r"});  // only a CR before LF is a line end
}

TEST(IpconfigBlocks, TitleLinesOpenBlocks) {
  const std::string text = read_fixture("ipconfig_all_en.txt");
  auto blocks = ipconfig_blocks(text);
  // Header, Ethernet, Wi-Fi (with the dotted tunnel title joined to it), Ethernet 2.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].front(), "Ethernet adapter Ethernet:");
  EXPECT_EQ(blocks[2].front(), "Wireless LAN adapter Wi-Fi:");
  EXPECT_NE(std::find(blocks[2].begin(), blocks[2].end(), "Tunnel adapter isatap.fritz.box:"),
            blocks[2].end());
  EXPECT_EQ(blocks[3].front(), "Ethernet adapter Ethernet 2:");

  using B = std::vector<std::vector<std::string_view>>;
  EXPECT_EQ(ipconfig_blocks(""), B{});
  EXPECT_EQ(ipconfig_blocks("A:\nB:  \n"), (B{{"A:"}, {"B:  "}}));
  EXPECT_EQ(ipconfig_blocks("A:\n  indented:\n\tx:\n"), (B{{"A:", "  indented:", "\tx:"}}));
  EXPECT_EQ(ipconfig_blocks(" \n\n"), B{});                 // a blank last block is dropped
  EXPECT_EQ(ipconfig_blocks("\nA:\n"), (B{{""}, {"A:"}}));  // an empty line is a line of the block
}

TEST(ParseIpconfigDhcpHint, Fixtures) {
  struct Case {
    std::string fixture;
    std::string server;
    bool want;
  } cases[] = {
      {"ipconfig_all_en.txt", "192.168.178.20", true},  // Wi-Fi lease
      {"ipconfig_all_en.txt", "192.168.99.1", false},   // static cable: "DHCP Enabled: No", DHCPv6 lines
      {"ipconfig_all_en.txt", "192.168.178.1", true},   // the gateway value begins a word in the Wi-Fi block
      {"ipconfig_all_en.txt", "10.44.0.2", false},      // only a DHCPv6 server line
      {"ipconfig_all_de.txt", "192.168.1.10", true},    // DHCP server line before the address line
      {"ipconfig_all_de.txt", "192.168.1.1", true},     // named by 192.168.1.10 on the address line
      {"ipconfig_all_de.txt", "192.168.99.1", false},   // "DHCP aktiviert: Nein" is no DHCP line
      {"ipconfig_all_de.txt", "10.9.9.9", false},
  };
  for (const auto& c : cases) {
    auto text = read_fixture(c.fixture);
    ASSERT_FALSE(text.empty()) << c.fixture;
    EXPECT_EQ(parse_ipconfig_dhcp_hint(text, ip(c.server)), c.want) << c.fixture << " " << c.server;
    EXPECT_EQ(parse_ipconfig_dhcp_hint(with_crlf(text), ip(c.server)), c.want) << c.fixture << " crlf";
  }
}

TEST(ParseIpconfigDhcpHint, LineRules) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"", false},
      {"A:\n   IPv4 Address: 10.0.0.5\n   DHCP Server: 10.0.0.1\n", true},
      {"A:\n   IPv4 Address: 10.0.0.5\n   DHCP Server: 10.0.0.1x\n", false},  // value not an address
      {"A:\n   IPv4 Address: 10.0.0.5\n   DHCP Enabled: Yes\n", false},
      {"A:\n   IPv4 Address: 10.0.0.5\n   DHCPv6 Server: 10.0.0.1\n", false},
      {"A:\n   Addr 10.0.0.5\n   dhcp: 10.0.0.1\n", true},                       // a word begins with it
      {"A:\n   x10.0.0.5\n   dhcp: 10.0.0.1\n", false},                          // neither rule
      {"A:\n   IP x10.0.0.5 ADDRESS\n   dhcp: 10.0.0.1\n", true},                // text plus "address"
      {"A:\n   IPv4 Address: 10.0.0.5\nB:\n   DHCP Server: 10.0.0.1\n", false},  // other block
      // An indented title does not open a block, so the DHCP line stays with the address.
      {"A:\n   IPv4 Address: 10.0.0.5\n   B:\n   DHCP Server: 10.0.0.1\n", true},
      {"A:\n   IPv4 Address: 10.0.0.5\nB.c:\n   DHCP Server: 10.0.0.1\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ipconfig_dhcp_hint(c.text, ip("10.0.0.5")), c.want) << c.text;
}

}  // namespace
}  // namespace zantry
