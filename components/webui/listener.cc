#include "components/webui/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <fmt/format.h>

#include "common/os_error.h"

namespace zantry {

std::string SocketAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
  return ipv6 ? fmt::format("[{}]:{}", text, port) : fmt::format("{}:{}", text, port);
}

bool SocketAddress::is_loopback() const {
  if (!ipv6) return bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == kLoopback6;
}

ListenerResult bind_loopback_listener(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(last_os_error_text());
  int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return std::unexpected(last_os_error_text());
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0) {
    return std::unexpected(last_os_error_text());
  }
  return fd;
}

std::expected<SocketAddress, std::string> local_address(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return std::unexpected(last_os_error_text());
  }
  SocketAddress out;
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
    return std::unexpected(os_error_text(EAFNOSUPPORT));
  }
  return out;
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
