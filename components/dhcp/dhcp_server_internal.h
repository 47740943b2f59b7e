// Not for callers outside the component: the server's socket, error line and seam, exposed for its tests.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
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

// A seam for the order of a give-up and a stop: `hold` runs on the server thread under
// the error lock, after its look at the running flag found it set and before it stores
// its reason. Set while the server is stopped; it stays for later starts.
void hold_before_error_store(DhcpServer& server, std::function<void()> hold);

}  // namespace zantry
