// Not for production callers outside the component: the server's socket and error line,
// and the hooks its tests (and the core's) reach the server by.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "components/dhcp/dhcp_server.h"
#include "platform/udp_socket.h"

namespace zantry {

// 0.0.0.0:67 with address reuse and broadcast, bound to `interface_name` (replies leave
// by the cable and other networks are never answered), with the given receive time-out.
[[nodiscard]] std::expected<platform::UdpSocket, platform::SocketError> bind_server_socket(
    std::chrono::milliseconds timeout, const std::string& interface_name);

// "recv error #{count}: {text} (kind {Category}, os error {code})", or "no os code".
std::string format_recv_error(const platform::SocketError& error, unsigned count);

struct DhcpServerHooks {
  static void hold_before_error_store(DhcpServer& server, std::function<void()> hold);
  static bool answering(const DhcpServer& server);
  static std::expected<void, DhcpError> start_asking_cable(DhcpServer& server,
                                                           std::unique_ptr<platform::DatagramSocket> socket);
};

// A seam for the order of a give-up and a stop: `hold` runs on the server thread under
// the error lock, after its look at the running flag found it set and before it stores
// its reason. Set while the server is stopped; it stays for later starts.
inline void hold_before_error_store(DhcpServer& server, std::function<void()> hold) {
  DhcpServerHooks::hold_before_error_store(server, std::move(hold));
}

// False from a link event to the resume_answers that follows it; true at each start.
inline bool answering(const DhcpServer& server) { return DhcpServerHooks::answering(server); }

// start_with_socket, asking the cable before offers (ARP opened on the pool's interface).
[[nodiscard]] inline std::expected<void, DhcpError> start_with_socket_asking_cable(
    DhcpServer& server, std::unique_ptr<platform::DatagramSocket> socket) {
  return DhcpServerHooks::start_asking_cable(server, std::move(socket));
}

}  // namespace zantry
