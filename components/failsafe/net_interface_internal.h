// Not for callers outside the component: the prefix arithmetic of the enumeration, exposed for its tests.
#pragma once

#include "common/ipv4.h"
#include "components/failsafe/net_interface.h"

namespace zantry {

// The mask of a prefix length (values above 32 count as 32).
Ipv4Addr netmask_of_prefix(unsigned prefix_len);

}  // namespace zantry
