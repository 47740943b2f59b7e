// The system resolver's reverse lookup of an IPv4 address.
//
// Thread-safe; blocks for as long as the resolver takes (callers that need a bound
// run it on a thread of their own).
#pragma once

#include <optional>
#include <string>

#include "common/ipv4.h"

namespace zantry::platform {

// The host name that the resolver gives for `address`, as raw bytes; nothing when the
// lookup fails or the address has no name (a numeric answer is never given).
std::optional<std::string> reverse_lookup(Ipv4Addr address);

}  // namespace zantry::platform
