/*
 * Wraps a UDP socket that sends queries, including multicast ones, and waits for a reply with a
 * per-call timeout. open binds to any address and a kernel-chosen port and picks the interface for
 * outgoing multicast. send_to and receive then use that one descriptor.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "common/os_error.h"
#include "platform/query_socket.h"

namespace zantry::platform {
namespace {

in_addr to_in_addr(Ipv4Addr a) {
  in_addr out{};
  // Ipv4Addr yields a host-order value, but the socket API wants network order.
  out.s_addr = htonl(a.to_u32());
  return out;
}

}  // namespace

std::expected<QuerySocket, std::string> QuerySocket::open(Ipv4Addr multicast_interface) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(last_os_error_text());
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return std::unexpected(last_os_error_text());
  }
  in_addr iface = to_in_addr(multicast_interface);
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0) {
    return std::unexpected(last_os_error_text());
  }
  return QuerySocket(std::move(fd));
}

std::expected<void, std::string> QuerySocket::send_to(Ipv4Addr address, std::uint16_t port,
                                                      std::span<const std::uint8_t> bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = to_in_addr(address);
  ssize_t n =
      ::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n < 0) return std::unexpected(last_os_error_text());
  return {};
}

std::expected<std::size_t, std::string> QuerySocket::receive(std::span<std::uint8_t> buffer,
                                                             std::chrono::milliseconds timeout) {
  // SO_RCVTIMEO is set on every call, so each receive uses its own timeout: 1500 ms becomes 1 s
  // and 500000 µs.
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  if (us <= 0) us = 1;  // a zero SO_RCVTIMEO would mean "wait for ever"
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(last_os_error_text());
  }
  ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
  // When the timeout passes with no datagram, recv fails with EAGAIN, and that becomes the error
  // text.
  if (n < 0) return std::unexpected(last_os_error_text());
  return static_cast<std::size_t>(n);
}

}  // namespace zantry::platform
