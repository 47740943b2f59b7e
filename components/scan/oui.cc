/*
 * Maps the first three octets of a hardware address to a maker name by binary search over a
 * built-in table of rows sorted by key, each row holding an index into a separate list of names.
 */
#include "components/scan/oui.h"

#include <algorithm>
#include <array>

#include "components/scan/oui_internal.h"

namespace zantry {
namespace {
#include "components/scan/oui_table.inc"
}  // namespace

std::optional<std::string_view> oui_vendor(const MacAddr& mac) {
  const auto& b = mac.bytes;
  if ((b[0] & 0x03) != 0) return std::nullopt;  // group or locally administered
  // For example, 00:03:93 gives key 0x000393, which is 915.
  const std::uint32_t key = (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
  auto it = std::lower_bound(kOuiRows.begin(), kOuiRows.end(), key,
                             [](const OuiRow& row, std::uint32_t k) { return row.key < k; });
  if (it == kOuiRows.end() || it->key != key) return std::nullopt;
  return kOuiNames[it->name];
}

std::span<const OuiRow> oui_rows() { return kOuiRows; }
std::span<const std::string_view> oui_names() { return kOuiNames; }

}  // namespace zantry
