/*
 * Binds the status server to loopback and chooses its port. choose_listener tries the preferred
 * ports through an injected binder, then port 0, and passes the first socket that binds to
 * ensure_loopback, which reads the socket's local address and refuses any address that is not
 * loopback.
 */
#include "components/webui/listener.h"

#include <array>

#include <fmt/format.h>

#include "common/ipv4.h"
#include "components/webui/listener_internal.h"

namespace zantry {

std::string socket_address_text(const platform::SocketName& address) {
  const std::string text = platform::address_text(address);
  // IPv6 addresses are bracketed so that the port's colon stays separate.
  return address.ipv6 ? fmt::format("[{}]:{}", text, address.port) : fmt::format("{}:{}", text, address.port);
}

bool is_loopback(const platform::SocketName& address) {
  if (!address.ipv6) return address.bytes[0] == 127;
  // Only ::1 itself counts; an IPv4-mapped loopback address is not matched.
  static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return address.bytes == kLoopback6;
}

ListenerResult bind_loopback_listener(std::uint16_t port) {
  auto fd = platform::tcp_listen(Ipv4Addr(127, 0, 0, 1), port);
  if (!fd) return std::unexpected(message(fd.error()));
  return std::move(*fd);
}

std::expected<platform::SocketName, std::string> local_address(int fd) {
  auto name = platform::socket_local_name(fd);
  if (!name) return std::unexpected(message(name.error()));
  return *name;
}

std::optional<std::string> ensure_loopback(int fd) {
  auto address = local_address(fd);
  if (!address) return address.error();
  if (is_loopback(*address)) return std::nullopt;
  return fmt::format("refusing non-loopback bind: {}", socket_address_text(*address));
}

ListenerResult choose_listener(const PortBinder& bind) {
  std::optional<std::string> last_error;
  // A refused socket is closed when fd goes out of scope, and the refusal ends the choice.
  auto checked = [](platform::UniqueFd fd) -> ListenerResult {
    if (auto refusal = ensure_loopback(fd.get())) return std::unexpected(*refusal);
    return fd;
  };
  for (std::uint32_t port = kFirstPreferredPort; port <= kLastPreferredPort; ++port) {
    auto listener = bind(static_cast<std::uint16_t>(port));
    if (listener) return checked(std::move(*listener));
    // Only the latest failure is kept.
    last_error = std::move(listener.error());
  }
  auto listener = bind(0);
  if (listener) return checked(std::move(*listener));
  // The preferred ports' last error wins over port 0's own.
  return std::unexpected(last_error ? std::move(*last_error) : std::move(listener.error()));
}

std::string write_bind_failure(std::string_view error) {
  return fmt::format("failed to bind Zantry WebUI on 127.0.0.1 (tried preferred ports and ephemeral): {}",
                     error);
}

}  // namespace zantry
