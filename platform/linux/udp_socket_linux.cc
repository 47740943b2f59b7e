/*
 * Implements an IPv4 UDP socket, plus helpers that classify errno values. UdpSocket::bind applies
 * the options in order (socket flags, device, multicast interface, then bind and receive timeout)
 * and returns the socket only if every step succeeds. receive, send_to and the timeout and
 * endpoint methods then act on the one owned descriptor, and each failure carries the errno that
 * caused it.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.h"

namespace zantry::platform {
namespace {

sockaddr_in to_sockaddr(UdpEndpoint e) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(e.port);
  sa.sin_addr.s_addr = htonl(e.address.to_u32());
  return sa;
}

UdpEndpoint from_sockaddr(const sockaddr_in& sa) {
  // Reverses to_sockaddr, turning the network-order address and port back into host order.
  return UdpEndpoint{Ipv4Addr::from_u32(ntohl(sa.sin_addr.s_addr)), ntohs(sa.sin_port)};
}

std::unexpected<SocketError> last_error() { return std::unexpected(SocketError::from_errno(errno)); }

bool set_flag(int fd, int level, int name) {
  const int on = 1;
  return ::setsockopt(fd, level, name, &on, sizeof on) == 0;
}

bool set_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // Splits milliseconds into seconds and microseconds: 2500 ms gives 2 s and 500000 µs, and 0
  // gives a zero timeval, which means no timeout.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

SocketError SocketError::from_errno(int code) { return SocketError{code, os_error_text(code)}; }

bool is_transient_receive_error(int code) {
  // A receive that hits its SO_RCVTIMEO timeout fails with EAGAIN or EWOULDBLOCK, so timeouts are
  // grouped here with interruptions.
  return code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT || code == EINTR;
}

bool is_oversized_datagram_error(int code) { return code == EMSGSIZE; }

std::string_view socket_error_kind(int code) {
  switch (code) {
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case EMSGSIZE:
      return "MessageTooLong";
    case EINVAL:
      return "InvalidInput";
    case ENOMEM:
    case ENOBUFS:
      return "OutOfMemory";
    case ENODEV:
    case ENXIO:
      return "NotFound";
    case EBADF:
    case ENOTSOCK:
      return "InvalidHandle";
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so it cannot be a separate case, and both
    // map here.
    case EAGAIN:
      return "WouldBlock";
    case ETIMEDOUT:
      return "TimedOut";
    case EINTR:
      return "Interrupted";
    default:
      return "Other";
  }
}

std::expected<UdpSocket, SocketError> UdpSocket::bind(const UdpBindOptions& options) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!fd) return last_error();
  if (options.reuse_address && !set_flag(fd.get(), SOL_SOCKET, SO_REUSEADDR)) return last_error();
  if (options.broadcast && !set_flag(fd.get(), SOL_SOCKET, SO_BROADCAST)) return last_error();
  if (!options.device.empty()) {
    // The kernel needs room for a terminating null in an IFNAMSIZ buffer, so a name of IFNAMSIZ
    // bytes or more is refused with ENODEV before any call.
    if (options.device.size() >= IFNAMSIZ) return std::unexpected(SocketError::from_errno(ENODEV));
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, options.device.c_str(),
                     static_cast<socklen_t>(options.device.size())) != 0) {
      return last_error();
    }
  }
  if (options.multicast_interface) {
    in_addr iface{};
    iface.s_addr = htonl(options.multicast_interface->to_u32());
    if (::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0) return last_error();
  }
  const sockaddr_in sa = to_sockaddr(options.local);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return last_error();
  // A zero or negative timeout leaves the socket without one, so receive blocks until a datagram
  // arrives.
  if (options.receive_timeout.count() > 0 && !set_timeout(fd.get(), options.receive_timeout))
    return last_error();
  return UdpSocket(std::move(fd));
}

std::expected<ReceivedDatagram, SocketError> UdpSocket::receive(std::span<std::uint8_t> buffer) {
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  // MSG_TRUNC makes the kernel report the datagram's real length, so an oversized one
  // is refused rather than silently cut.
  const ssize_t n = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
  if (n < 0) return last_error();
  // The datagram is consumed either way. A 1500-byte datagram read into a 512-byte buffer gives n
  // of 1500 and this EMSGSIZE error, and its bytes are not returned.
  if (static_cast<std::size_t>(n) > buffer.size()) return std::unexpected(SocketError::from_errno(EMSGSIZE));
  return ReceivedDatagram{static_cast<std::size_t>(n), from_sockaddr(from)};
}

std::expected<void, SocketError> UdpSocket::send_to(std::span<const std::uint8_t> bytes, UdpEndpoint to) {
  const sockaddr_in sa = to_sockaddr(to);
  // MSG_NOSIGNAL stops a failed send from raising SIGPIPE in the process.
  const ssize_t n = ::sendto(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (n < 0) return last_error();
  return {};
}

std::expected<void, SocketError> UdpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
  if (!set_timeout(fd_.get(), timeout)) return last_error();
  return {};
}

std::expected<UdpEndpoint, SocketError> UdpSocket::local_endpoint() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return last_error();
  // After a bind to port 0, this reports the port the kernel chose.
  return from_sockaddr(sa);
}

}  // namespace zantry::platform
