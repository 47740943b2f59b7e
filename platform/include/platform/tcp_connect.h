// One TCP connection attempt with a time-out, for liveness probes: nothing is sent and
// the connection is closed at once.
//
// Thread-safe; blocks for at most the time-out.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/ipv4.h"

namespace zantry::platform {

enum class ConnectOutcome {
  kConnected,  // the handshake completed
  kRefused,    // the host answered with a reset
  kFailed,     // time-out, unreachable, or any other socket error
};

ConnectOutcome tcp_connect_probe(Ipv4Addr address, std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace zantry::platform
