// Card makers by the first three octets of a hardware address (the IEEE OUI), from a
// table built into the program: a pure lookup that allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/mac_addr.h"

namespace zantry {

struct OuiRow {
  std::uint32_t key;  // first octet * 65536 + second * 256 + third
  std::uint8_t name;  // index into oui_names()
};

// The maker of a universally administered unicast address, when the table knows its
// OUI; nothing for group or locally administered addresses.
std::optional<std::string_view> oui_vendor(const MacAddr& mac);

// The table itself, sorted strictly by key, and its maker names.
std::span<const OuiRow> oui_rows();
std::span<const std::string_view> oui_names();

}  // namespace zantry
