/*
 * Tests that turn the native records (scan hosts, status enums, share status, interfaces, address
 * pools, sharing errors) into the rows and texts the page receives. Each test builds a record by
 * hand or from the shared fixtures, changes the fields that matter, and checks the mapped fields
 * one by one. The identification table pins the fallback order: trimmed host name, then trimmed
 * maker, then the last three address bytes.
 */
#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/commands/record_mapping_internal.h"

#include <gtest/gtest.h>

#include "apps/desktop/native/commands/tests/contract_fixtures.h"

namespace zantry {
namespace {

using namespace zantry::testing;

// One row of the identification table: `what` is printed when the row fails, and an empty
// `expected` means no identification at all.
struct IdentificationCase {
  const char* what;
  std::optional<std::string> hostname;
  std::optional<std::string> manufacturer;
  std::optional<MacAddr> hw;
  std::optional<std::string> expected;
};

TEST(Identification, FirstNonBlankOfNameMakerAndAddress) {
  // The last three bytes of m give "33:44:55" whenever both name and maker are blank.
  const auto m = mac(0x00, 0x11, 0x22, 0x33, 0x44, 0x55);
  const IdentificationCase cases[] = {
      {"name wins", "laptop", "Intel", m, "laptop"},
      {"name trimmed", " \tlaptop\r\n", "Intel", m, "laptop"},
      {"no-break space and ideographic space trimmed", "\u00A0nas\u3000", std::nullopt, m, "nas"},
      {"inner blanks kept", " my  nas ", std::nullopt, m, "my  nas"},
      {"blank name gives the maker", "   ", " Intel ", m, "Intel"},
      {"blank name and maker give the address tail", "   ", "\t", m, "33:44:55"},
      {"upper-case hex", std::nullopt, std::nullopt, mac(0, 0, 0, 0xAB, 0x0C, 0xFF), "AB:0C:FF"},
      {"nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"blank name, no maker, no address", " ", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The IPv4 address is the same in every row, so only the name, maker and hardware address
    // vary.
    ScanHost host{c.hostname, c.manufacturer, {192, 168, 99, 10}, c.hw, std::nullopt};
    EXPECT_EQ(identification(host), c.expected) << c.what;
  }
}

TEST(ScanHostRows, KeepNamesAsFoundAndTakeIcmpFromTheMap) {
  const auto hosts = fixture_scan_hosts();
  // The second argument maps addresses to their ICMP reachability; the assertions below show that
  // fixture host 1 takes true from it, while host 0 finds no entry and stays empty.
  auto rows =
      scan_hosts_to_dto(hosts, {{Ipv4Addr{192, 168, 99, 11}, true}, {Ipv4Addr{192, 168, 99, 99}, false}});
  ASSERT_EQ(rows.size(), hosts.size());
  // The host name goes out exactly as found, untrimmed; only the identification is trimmed.
  EXPECT_EQ(rows[0].hostname, "  laptop\t");
  EXPECT_EQ(rows[0].identification, "laptop");
  EXPECT_EQ(rows[0].reachable_icmp, std::nullopt);
  EXPECT_EQ(rows[1].hostname, "   ");
  EXPECT_EQ(rows[1].identification, "33:44:55");
  // reachable and reachable_icmp are separate fields: this host is unreachable by the scan yet
  // answers ICMP.
  EXPECT_EQ(rows[1].reachable, false);
  EXPECT_EQ(rows[1].reachable_icmp, true);
  EXPECT_EQ(rows[3].mac, std::nullopt);
  EXPECT_EQ(rows[3].identification, std::nullopt);
  // With an empty map no row has an ICMP answer, so no ICMP result is ever made up.
  for (const auto& row : scan_hosts_to_dto(hosts, {})) EXPECT_EQ(row.reachable_icmp, std::nullopt);
}

// Some texts differ from the enum names, such as Off giving "idle" and NatActive giving "active".
TEST(Labels, EveryNativeValueHasItsText) {
  EXPECT_EQ(route_label(RouteStatus::Present), "present");
  EXPECT_EQ(route_label(RouteStatus::Absent), "absent");
  EXPECT_EQ(route_label(RouteStatus::Unknown), "unknown");
  EXPECT_EQ(probe_label(ProbeOutcome::ForeignServer), "foreign-server");
  EXPECT_EQ(probe_label(ProbeOutcome::NoForeignServer), "no-foreign-server");
  EXPECT_EQ(probe_label(ProbeOutcome::Disabled), "disabled");
  EXPECT_EQ(probe_label(ProbeOutcome::Skipped), "skipped");
  EXPECT_EQ(share_state_label(ShareState::Kind::Off), "idle");
  EXPECT_EQ(share_state_label(ShareState::Kind::Armed), "armed");
  EXPECT_EQ(share_state_label(ShareState::Kind::NatActive), "active");
  EXPECT_EQ(share_state_label(ShareState::Kind::Error), "error");
  EXPECT_EQ(share_state_label(ShareState::Kind::Unsupported), "unsupported");
  EXPECT_EQ(platform_label(SharePlatform::MacOs), "macOS");
  EXPECT_EQ(platform_label(SharePlatform::Windows), "Windows");
  EXPECT_EQ(platform_label(SharePlatform::Unsupported), "unsupported");
}

TEST(ShareStatusRow, StatusFromTheKindLabelFromTheManager) {
  ShareStatusView view = fixture_share_view();
  // The state carries a message, which the row must not copy into nat_status.
  view.state = {ShareState::Kind::Error, "NAT apply failed: boom"};
  view.state_label = "Error";
  view.platform = SharePlatform::Unsupported;
  view.platform_supports_nat = false;
  auto row = share_status_to_dto(view);
  EXPECT_EQ(row.nat_status, "error");  // the state's message stays out
  EXPECT_EQ(row.nat_status_label, "Error");
  EXPECT_EQ(row.platform, "unsupported");
  EXPECT_FALSE(row.platform_supports_nat);
}

TEST(InterfaceRow, WithoutIpv4TheAddressesAreEmpty) {
  // has_ipv4 is false, so both address texts are empty even though an address and a mask are
  // given.
  auto row = interface_to_dto({"eth2", {169, 254, 1, 1}, {255, 255, 0, 0}, false});
  EXPECT_EQ(row.ipv4, "");
  EXPECT_EQ(row.netmask, "");
  EXPECT_FALSE(row.has_ipv4);
}

TEST(PoolRow, TextsAsStoredAndAddressesInOrder) {
  PoolConfig pool = fixture_pool();
  pool.interface_name = "  eth1 ";
  pool.gateway = std::nullopt;
  auto row = pool_to_dto(pool);
  // The interface name is passed through with its blanks.
  EXPECT_EQ(row.interface_name, "  eth1 ");
  EXPECT_EQ(row.gateway, std::nullopt);
  // The DNS servers keep their stored order.
  EXPECT_EQ(row.dns, (std::vector<std::string>{"192.168.99.1", "1.1.1.1"}));
}

TEST(SharingErrorText, IsTheDisplayTextUnchanged) {
  auto e = SharingError::of(SharingError::Kind::ApplyFailed, "the adapter is gone");
  // The text is the error kind's display prefix followed by the detail.
  EXPECT_EQ(message(e), "NAT apply failed: the adapter is gone");
}

}  // namespace
}  // namespace zantry
