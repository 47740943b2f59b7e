// Not for callers outside the component: the server's socket and its error line, exposed for its tests.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "components/dhcp/dhcp_server.h"
#include "platform/udp_socket.h"

namespace zantry {

// 0.0.0.0:67 with address reuse and broadcast, bound to `interface_name` (replies leave
// by the cable and other networks are never answered), with the given receive time-out.
[[nodiscard]] std::expected<platform::UdpSocket, platform::SocketError> bind_server_socket(
    std::chrono::milliseconds timeout, const std::string& interface_name);

// "recv error #{count}: {text} (kind {Category}, os error {code})", or "no os code".
std::string format_recv_error(const platform::SocketError& error, unsigned count);

}  // namespace zantry
