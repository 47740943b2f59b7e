/*
 * Table tests for validate_share_config, covering the order of its checks and the exact message of
 * the first one that fails, and for parse_ipv4_cidr's rules on what it accepts. Each validation
 * case starts from valid_config, applies one edit and passes an optional DHCP pool interface name.
 */
#include "components/sharing/share_config_internal.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

ShareConfig valid_config() {
  return ShareConfig{"Wi-Fi", "Ethernet", "192.168.99.0/24", Ipv4Addr(192, 168, 99, 1), true};
}

// Collapses the result to "ok" or the error's message so each case compares a single string.
std::string first_failure(const ShareConfig& config, std::optional<std::string_view> pool) {
  auto r = validate_share_config(config, pool);
  return r ? "ok" : message(r.error());
}

// The order shown is: uplink blank, downlink blank, uplink and downlink the same, downlink against
// the pool, CIDR, host unset, host inside the CIDR. A disabled default config passes everything.
TEST(ShareConfigValidation, ChecksInOrder) {
  struct Case {
    const char* what;
    void (*edit)(ShareConfig&);
    std::optional<std::string_view> pool;
    const char* expected;
  };
  const Case cases[] = {
      {"valid", [](ShareConfig&) {}, "Ethernet", "ok"},
      {"disabled and empty", [](ShareConfig& c) { c = ShareConfig{}; }, "Ethernet", "ok"},
      {"blank uplink", [](ShareConfig& c) { c.uplink = " \u00A0"; }, "Ethernet",
       "uplink interface is required"},
      {"uplink before downlink",
       [](ShareConfig& c) {
         // With both names blank, only the uplink is reported.
         c.uplink = "";
         c.downlink = "";
       },
       std::nullopt, "uplink interface is required"},
      {"blank downlink", [](ShareConfig& c) { c.downlink = "\t"; }, std::nullopt,
       "downlink interface is required"},
      {"same ignoring ASCII case and blanks",
       [](ShareConfig& c) {
         c.uplink = "Ethernet";
         // Surrounding blanks and ASCII case are ignored when comparing the names.
         c.downlink = "ETHERNET ";
       },
       std::nullopt, "uplink and downlink must be different interfaces"},
      {"same pair, neither the pool interface: sameness first",
       [](ShareConfig& c) {
         c.uplink = "Wi-Fi";
         // Sameness is reported before the pool mismatch, even though neither name is the pool
         // interface.
         c.downlink = "wi-fi";
       },
       "Ethernet", "uplink and downlink must be different interfaces"},
      {"non-ASCII case differs",
       [](ShareConfig& c) {
         c.uplink = "N\u00C4T";
         c.downlink = "N\u00E4T";
       },
       std::nullopt, "ok"},
      {"downlink not the pool interface", [](ShareConfig& c) { c.downlink = "Wi-Fi 2"; }, "Ethernet",
       "downlink must match the DHCP pool interface"},
      {"pool interface differs only in case", [](ShareConfig& c) { c.downlink = " ethernet"; }, "ETHERNET ",
       "ok"},
      {"no pool interface skips the check", [](ShareConfig& c) { c.downlink = "Wi-Fi 2"; }, std::nullopt,
       "ok"},
      {"blank pool interface skips the check", [](ShareConfig& c) { c.downlink = "Wi-Fi 2"; }, "  ", "ok"},
      {"blank block", [](ShareConfig& c) { c.lan_cidr = " "; }, std::nullopt, "LAN CIDR is required"},
      {"block without slash", [](ShareConfig& c) { c.lan_cidr = "192.168.99.0"; }, std::nullopt,
       "invalid LAN CIDR: expected network/prefix"},
      {"block trimmed before reading", [](ShareConfig& c) { c.lan_cidr = " 192.168.99.0/24 "; }, std::nullopt,
       "ok"},
      {"host unset", [](ShareConfig& c) { c.downlink_host_ip = {}; }, std::nullopt,
       "downlink host IP is required"},
      {"bad block before unset host",
       [](ShareConfig& c) {
         c.downlink_host_ip = {};
         // A malformed CIDR is reported before the unset host.
         c.lan_cidr = "x/24";
       },
       std::nullopt, "invalid LAN CIDR: invalid network address: x"},
      {"host outside", [](ShareConfig& c) { c.downlink_host_ip = Ipv4Addr(192, 168, 1, 5); }, std::nullopt,
       "downlink host IP 192.168.1.5 is not inside the LAN CIDR"},
      {"everything inside /0",
       [](ShareConfig& c) {
         c.lan_cidr = "0.0.0.0/0";
         // A /0 block contains every address, including 8.8.8.8.
         c.downlink_host_ip = Ipv4Addr(8, 8, 8, 8);
       },
       std::nullopt, "ok"},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh copy of the valid config.
    ShareConfig config = valid_config();
    c.edit(config);
    EXPECT_EQ(first_failure(config, c.pool), c.expected) << c.what;
  }
}

// The prefix accepts a leading plus sign and leading zeros but no blanks, no minus sign and
// nothing after it. Values 33 to 255 are out of range, while 256 is not read as a prefix at all.
// The address refuses leading zeros in an octet and a leading blank, and it must be aligned to the
// prefix.
TEST(ShareConfigCidr, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    const char* expected;  // "a.b.c.d/n" when accepted, else the message
  };
  const Case cases[] = {
      {"192.168.99.0/24", "192.168.99.0/24"},
      {"10.0.0.0/+8", "10.0.0.0/8"},
      {"10.0.0.0/008", "10.0.0.0/8"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"10.1.2.3/32", "10.1.2.3/32"},
      {"192.168.99.0", "expected network/prefix"},
      {"192.168.99.1/24", "address 192.168.99.1 is not network-aligned for /24"},
      {"192.168.099.0/24", "invalid network address: 192.168.099.0"},
      {" 10.0.0.0/8", "invalid network address:  10.0.0.0"},
      {"/8", "invalid network address: "},
      {"10.0.0.0/33", "prefix length out of range: 33"},
      {"10.0.0.0/255", "prefix length out of range: 255"},
      {"10.0.0.0/256", "invalid prefix length: 256"},
      {"10.0.0.0/-1", "invalid prefix length: -1"},
      {"10.0.0.0/8/9", "invalid prefix length: 8/9"},
      {"10.0.0.0/", "invalid prefix length: "},
      {"10.0.0.0/+", "invalid prefix length: +"},
      {"10.0.0.0/++8", "invalid prefix length: ++8"},
      {"10.0.0.0/8 ", "invalid prefix length: 8 "},
  };
  for (const auto& c : cases) {
    auto r = parse_ipv4_cidr(c.text);
    // An accepted block is printed back as network/prefix, so the normalised form is what gets
    // compared.
    std::string got = r ? r->network.to_string() + "/" + std::to_string(r->prefix) : r.error();
    EXPECT_EQ(got, c.expected) << c.text;
  }
  auto unaligned = parse_ipv4_cidr_unaligned("192.168.99.5/24");
  ASSERT_TRUE(unaligned);
  EXPECT_EQ(unaligned->network, Ipv4Addr(192, 168, 99, 5));
}

}  // namespace
}  // namespace zantry
