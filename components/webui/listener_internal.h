// Not for callers outside the component: the port range and the loopback guard, exposed for its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/webui/listener.h"
#include "platform/tcp_listener.h"

namespace zantry {

inline constexpr std::uint16_t kFirstPreferredPort = 17890;
inline constexpr std::uint16_t kLastPreferredPort = 17899;

// "127.0.0.1:17890", "[::1]:17890".
std::string socket_address_text(const platform::SocketName& address);

// IPv4 127.0.0.0/8, or IPv6 ::1 exactly.
bool is_loopback(const platform::SocketName& address);

// Nothing when the socket is bound to a loopback address; else
// "refusing non-loopback bind: {address}", or the error reading the address.
std::optional<std::string> ensure_loopback(int fd);

}  // namespace zantry
