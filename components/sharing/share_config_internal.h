// Not for callers outside the component: the strict block reader, exposed for its tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "components/sharing/share_config.h"

namespace zantry {

// Reads "a.b.c.d/n" (already trimmed): strict dotted quad, prefix 0..32 with an optional
// "+" and leading zeros, no host bits set. Fails with the reader's message.
[[nodiscard]] std::expected<Ipv4Cidr, std::string> parse_ipv4_cidr(std::string_view text);

}  // namespace zantry
