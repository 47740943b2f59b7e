// Not for callers outside common/: the codec's sizes, exposed for its tests.
#pragma once

#include <cstddef>

#include "common/dhcp_message.h"

namespace zantry {

inline constexpr std::size_t kDhcpHeaderSize = 236;
inline constexpr std::size_t kDhcpMinSize = kDhcpHeaderSize + 4;

}  // namespace zantry
