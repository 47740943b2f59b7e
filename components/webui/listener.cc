#include "components/webui/listener.h"

#include <fmt/format.h>

#include "common/ipv4.h"
#include "platform/tcp_listener.h"

namespace zantry {

std::string SocketAddress::to_string() const {
  const std::string text = platform::address_text(platform::SocketName{ipv6, bytes, port});
  return ipv6 ? fmt::format("[{}]:{}", text, port) : fmt::format("{}:{}", text, port);
}

bool SocketAddress::is_loopback() const {
  if (!ipv6) return bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == kLoopback6;
}

ListenerResult bind_loopback_listener(std::uint16_t port) {
  auto fd = platform::tcp_listen(Ipv4Addr(127, 0, 0, 1), port);
  if (!fd) return std::unexpected(std::move(fd.error().text));
  return std::move(*fd);
}

std::expected<SocketAddress, std::string> local_address(int fd) {
  auto name = platform::socket_local_name(fd);
  if (!name) return std::unexpected(std::move(name.error().text));
  return SocketAddress{name->ipv6, name->bytes, name->port};
}

std::optional<std::string> ensure_loopback(int fd) {
  auto address = local_address(fd);
  if (!address) return address.error();
  if (address->is_loopback()) return std::nullopt;
  return fmt::format("refusing non-loopback bind: {}", address->to_string());
}

ListenerResult choose_listener(const PortBinder& bind) {
  std::optional<std::string> last_error;
  auto checked = [](platform::UniqueFd fd) -> ListenerResult {
    if (auto refusal = ensure_loopback(fd.get())) return std::unexpected(*refusal);
    return fd;
  };
  for (std::uint32_t port = kFirstPreferredPort; port <= kLastPreferredPort; ++port) {
    auto listener = bind(static_cast<std::uint16_t>(port));
    if (listener) return checked(std::move(*listener));
    last_error = std::move(listener.error());
  }
  auto listener = bind(0);
  if (listener) return checked(std::move(*listener));
  return std::unexpected(last_error ? std::move(*last_error) : std::move(listener.error()));
}

std::string write_bind_failure(std::string_view error) {
  return fmt::format("failed to bind Zantry WebUI on 127.0.0.1 (tried preferred ports and ephemeral): {}",
                     error);
}

}  // namespace zantry
