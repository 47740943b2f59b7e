// IPv4 UDP sockets: bind with the options DHCP needs (address reuse, broadcast, one
// device), send to an address, receive with a time-out. DatagramSocket is the seam:
// code that only sends and receives takes it, so unit tests can hand in a fake.
//
// A socket is used by one thread at a time; UdpSocket owns its descriptor (close on
// destruction, close-on-exec always). Errors carry errno and the text
// "{message} (os error {code})".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/ipv4.h"
#include "platform/unique_fd.h"

namespace zantry::platform {

struct UdpEndpoint {
  Ipv4Addr address;
  std::uint16_t port = 0;

  friend bool operator==(const UdpEndpoint&, const UdpEndpoint&) = default;
};

struct SocketError {
  int code = 0;      // errno
  std::string text;  // os_error_text(code)

  static SocketError from_errno(int code);
};

// The text the user sees, e.g. "Address already in use (os error 98)".
inline std::string message(const SocketError& e) { return e.text; }

// errno values that mean "nothing arrived yet": the receive time-out expired
// (EAGAIN/EWOULDBLOCK, ETIMEDOUT) or a signal interrupted the wait (EINTR).
bool is_transient_receive_error(int code);

// The errno of a datagram longer than the receive buffer, which was not delivered.
bool is_oversized_datagram_error(int code);

// The kind of an errno value in one upper-camel-case word, as diagnostics name it
// ("ConnectionReset", "NetworkDown", "PermissionDenied"); "Other" for the rest.
std::string_view socket_error_kind(int code);

struct ReceivedDatagram {
  std::size_t size = 0;
  UdpEndpoint from;
};

class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  // Waits for one datagram (up to the receive time-out). A datagram longer than the
  // buffer is not delivered: it is an EMSGSIZE error ("Message too long").
  [[nodiscard]] virtual std::expected<ReceivedDatagram, SocketError> receive(
      std::span<std::uint8_t> buffer) = 0;
  virtual std::expected<void, SocketError> send_to(std::span<const std::uint8_t> bytes, UdpEndpoint to) = 0;
  // Zero means wait forever.
  [[nodiscard]] virtual std::expected<void, SocketError> set_receive_timeout(
      std::chrono::milliseconds timeout) = 0;
};

struct UdpBindOptions {
  UdpEndpoint local;           // 0.0.0.0 and port 0 by default
  bool reuse_address = false;  // SO_REUSEADDR (never SO_REUSEPORT)
  bool broadcast = false;      // SO_BROADCAST
  std::string device;          // SO_BINDTODEVICE when not empty: send and receive only there
  // IP_MULTICAST_IF when set: multicast leaves by the interface holding this address.
  std::optional<Ipv4Addr> multicast_interface;
  std::chrono::milliseconds receive_timeout{0};
};

class UdpSocket final : public DatagramSocket {
 public:
  // Creates the socket and applies the options in the order of the struct, binding
  // last but for the time-out; the first failing step closes the socket and is the error.
  [[nodiscard]] static std::expected<UdpSocket, SocketError> bind(const UdpBindOptions& options);

  UdpSocket(UdpSocket&&) noexcept = default;
  UdpSocket& operator=(UdpSocket&&) noexcept = default;

  [[nodiscard]] std::expected<ReceivedDatagram, SocketError> receive(std::span<std::uint8_t> buffer) override;
  std::expected<void, SocketError> send_to(std::span<const std::uint8_t> bytes, UdpEndpoint to) override;
  [[nodiscard]] std::expected<void, SocketError> set_receive_timeout(
      std::chrono::milliseconds timeout) override;

  // The bound address and port (the port the system chose for port 0).
  [[nodiscard]] std::expected<UdpEndpoint, SocketError> local_endpoint() const;
  int fd() const { return fd_.get(); }

 private:
  explicit UdpSocket(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace zantry::platform
