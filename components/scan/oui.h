// Card makers by the first three octets of a hardware address (the IEEE OUI), from a
// table built into the program: a pure lookup that allocates nothing.
#pragma once

#include <optional>
#include <string_view>

#include "common/mac_addr.h"

namespace zantry {

// The maker of a universally administered unicast address, when the table knows its
// OUI; nothing for group or locally administered addresses.
std::optional<std::string_view> oui_vendor(const MacAddr& mac);

}  // namespace zantry
