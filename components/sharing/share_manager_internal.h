// Not for callers outside the component: the block text of a pool, exposed for its tests.
#pragma once

#include <string>

#include "common/ipv4.h"
#include "components/sharing/share_manager.h"

namespace zantry {

// The pool's block: server AND mask, "/", the number of one bits in the mask.
std::string pool_block(Ipv4Addr server, Ipv4Addr mask);

}  // namespace zantry
