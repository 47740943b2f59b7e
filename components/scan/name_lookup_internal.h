// Not for callers outside the component: the system resolver's own lookup, exposed for its tests.
#pragma once

#include <optional>
#include <string>

#include "common/ipv4.h"
#include "components/scan/name_lookup.h"

namespace zantry {

// The system resolver's reverse name (getnameinfo, name required); a name that is not
// valid UTF-8 counts as none.
std::optional<std::string> system_reverse_dns(Ipv4Addr address);

}  // namespace zantry
