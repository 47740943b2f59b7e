// Not for callers outside the component: the probe of one host, exposed for its tests.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "common/ipv4.h"
#include "components/scan/tcp_liveness.h"
#include "platform/tcp_connect.h"

namespace zantry {

// Tried in this order; the first that answers at all settles the host.
inline constexpr std::array<std::uint16_t, 5> kLivenessPorts{80, 443, 22, 445, 5353};

// True after the first port that connects or is refused; false after five ports that
// time out or fail otherwise.
bool tcp_alive(Ipv4Addr address, std::chrono::milliseconds connect_timeout,
               const ConnectFn& connect = platform::tcp_connect_probe);

}  // namespace zantry
