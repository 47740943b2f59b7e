/*
 * Opens listening IPv4 TCP sockets and reports the local address a socket is bound to, as bytes
 * plus a port, with a text form for it. Failures are returned as a SocketError built from errno.
 */
#include "platform/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace zantry::platform {
namespace {

// Reads errno at call time, so it must run right after the failing call, before anything else can
// change errno.
std::unexpected<SocketError> socket_failure() { return std::unexpected(SocketError::from_errno(errno)); }

}  // namespace

std::expected<UniqueFd, SocketError> tcp_listen(Ipv4Addr address, std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return socket_failure();
  const int on = 1;
  // Lets the port be bound again while old connections to it are still in TIME_WAIT.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return socket_failure();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address.to_u32());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return socket_failure();
  if (::listen(fd.get(), SOMAXCONN) != 0) return socket_failure();
  return fd;
}

std::expected<SocketName, SocketError> socket_local_name(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return socket_failure();
  SocketName out;
  // IPv4 fills the first 4 bytes and IPv6 all 16. Any other family is refused with EAFNOSUPPORT.
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    std::memcpy(out.bytes.data(), &in.sin_addr, 4);
    out.port = ntohs(in.sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    out.ipv6 = true;
    std::memcpy(out.bytes.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
  } else {
    return std::unexpected(SocketError::from_errno(EAFNOSUPPORT));
  }
  return out;
}

std::string address_text(const SocketName& name) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(name.ipv6 ? AF_INET6 : AF_INET, name.bytes.data(), text, sizeof text);
  return text;
}

}  // namespace zantry::platform
