/*
 * Pins the built-in OUI table: the vendor lookup on chosen addresses, the table's shape (sorted
 * unique 24-bit keys, name indexes in range, every name used) and the row counts of the largest
 * makers. Regenerating the table therefore shows up as failures here.
 */
#include "components/scan/oui_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace zantry {
namespace {

// Only the first three bytes are matched, and only exactly; locally administered, multicast and
// broadcast addresses give nothing.
TEST(ScanOuiVendor, NamedRowsAndNonAnswers) {
  struct Case {
    const char* mac;
    std::optional<std::string_view> want;
  } cases[] = {
      {"00:03:93:12:34:56", "Apple"},
      {"B8:27:EB:00:00:01", "Raspberry Pi"},
      {"DC:A6:32:00:00:01", "Raspberry Pi"},
      {"2C:CF:67:00:00:01", "Raspberry Pi"},
      {"E4:5F:01:00:00:01", "Raspberry Pi"},
      {"00:00:00:00:00:01", "Xerox"},
      {"00:00:0C:00:00:01", "Cisco"},
      {"00:0C:29:00:00:01", "VMware"},
      {"00:50:56:00:00:01", "VMware"},
      {"00:15:5D:00:00:01", "Microsoft"},
      {"00:1C:42:00:00:01", "Parallels"},
      {"08:00:27:00:00:01", "PCS Computer Systems GmbH"},
      {"00:E0:4C:00:00:01", "Realtek"},
      {"70:B3:D5:00:00:01", "IEEE Registration Authority"},
      {"FC:FC:48:00:00:01", "Apple"},
      {"02:00:00:00:00:01", std::nullopt},  // locally administered
      {"52:54:00:12:34:56", std::nullopt},  // locally administered, common for VMs
      {"01:00:5E:00:00:FB", std::nullopt},  // multicast
      {"FF:FF:FF:FF:FF:FF", std::nullopt},
      {"00:22:72:00:00:01", std::nullopt},  // a maker outside the table
      {"00:03:94:00:00:01", std::nullopt},  // next to a known key: exact matches only
  };
  for (const auto& c : cases) EXPECT_EQ(oui_vendor(*parse_mac(c.mac)), c.want) << c.mac;
}

TEST(ScanOuiTable, SortedUniqueAndEveryNameUsed) {
  auto rows = oui_rows();
  auto names = oui_names();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().key, 0x000000u);
  EXPECT_EQ(rows.back().key, 0xFCFC48u);
  std::set<std::size_t> used;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      // Strictly ascending keys also rule out duplicate keys.
      EXPECT_LT(rows[i - 1].key, rows[i].key) << i;
    }
    EXPECT_LE(rows[i].key, 0xFFFFFFu);
    // name is an index into oui_names, so it is checked to be in range before names[r.name] is
    // read below.
    ASSERT_LT(rows[i].name, names.size());
    used.insert(rows[i].name);
  }
  // Every name is referenced by at least one row, and no name appears twice.
  EXPECT_EQ(used.size(), names.size());
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
  // Only the registration authority's own block carries its name.
  std::size_t ieee = 0;
  for (const auto& r : rows) ieee += names[r.name] == "IEEE Registration Authority";
  EXPECT_EQ(ieee, 1u);
}

// The twelve largest makers, largest first. Huawei, Samsung, Texas Instruments, Nokia,
// Espressif and Xiaomi hold a few rows fewer here than in a later registry snapshot.
TEST(ScanOuiTable, LargestMakersRowCounts) {
  const std::pair<std::string_view, std::size_t> want[] = {
      {"Huawei", 2058},   {"Apple", 1553}, {"Cisco", 1289},  {"Samsung", 962},
      {"Intel", 682},     {"ZTE", 499},    {"Nokia", 398},   {"Texas Instruments", 393},
      {"Espressif", 342}, {"Xiaomi", 335}, {"TP-Link", 263}, {"Sagemcom", 219},
  };
  auto rows = oui_rows();
  auto names = oui_names();
  // One counter per name, indexed the same way as each row's name field.
  std::vector<std::size_t> count(names.size());
  for (const auto& r : rows) ++count[r.name];
  std::vector<std::pair<std::size_t, std::string_view>> by_size;
  for (std::size_t i = 0; i < names.size(); ++i) by_size.emplace_back(count[i], names[i]);
  // std::greater on (count, name) pairs sorts by count descending and breaks ties by name
  // descending, so equal counts have a fixed order.
  std::sort(by_size.begin(), by_size.end(), std::greater<>());
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(by_size[i].second, want[i].first) << i;
    EXPECT_EQ(by_size[i].first, want[i].second) << want[i].first;
  }
  // Whole-table totals, so rows added or removed outside the top twelve still fail.
  EXPECT_EQ(rows.size(), 12644u);
  EXPECT_EQ(names.size(), 122u);
}

}  // namespace
}  // namespace zantry
