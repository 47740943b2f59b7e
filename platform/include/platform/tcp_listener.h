// Listening TCP sockets over IPv4, and the local address of any socket (IPv4 or IPv6)
// with its text form.
//
// Thread-safe: every call works on the descriptor it is given. Errors carry errno and
// the text "{message} (os error {code})".
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "common/ipv4.h"
#include "platform/udp_socket.h"  // SocketError
#include "platform/unique_fd.h"

namespace zantry::platform {

// `address`:`port` (port 0: the system picks) with SO_REUSEADDR only, never SO_REUSEPORT,
// so a port held by another program stays taken; close-on-exec; listening with the
// system's largest backlog. The first failing step closes the socket and is the error.
[[nodiscard]] std::expected<UniqueFd, SocketError> tcp_listen(Ipv4Addr address, std::uint16_t port);

struct SocketName {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
  std::uint16_t port = 0;
};

// The address and port the socket is bound to; EAFNOSUPPORT for a family other than
// IPv4 and IPv6.
[[nodiscard]] std::expected<SocketName, SocketError> socket_local_name(int fd);

// "127.0.0.1", "::1", "::ffff:127.0.0.1": the address alone, without brackets or port.
std::string address_text(const SocketName& name);

}  // namespace zantry::platform
