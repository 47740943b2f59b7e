// The status server's listening socket: the bind, the loopback guard and the choice of
// port (17890 to 17899 upward, then one the system picks).
//
// Pure over the injected binder; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tcp_listener.h"
#include "platform/unique_fd.h"

namespace zantry {

// A bound, listening TCP socket, or the bind error's text ("{} (os error {})").
using ListenerResult = std::expected<platform::UniqueFd, std::string>;
using PortBinder = std::function<ListenerResult(std::uint16_t port)>;

// 127.0.0.1:`port` (0: the system picks) with SO_REUSEADDR only, close-on-exec, listening.
[[nodiscard]] ListenerResult bind_loopback_listener(std::uint16_t port);

// The socket's local address, or the operating system's error text.
[[nodiscard]] std::expected<platform::SocketName, std::string> local_address(int fd);

// The preferred ports upward, then port 0. The first listener that binds is checked by
// the loopback guard, whose refusal ends the choice at once. When nothing binds, the error
// is port 17899's (the last preferred port tried), else the system port's.
[[nodiscard]] ListenerResult choose_listener(const PortBinder& bind);

// "failed to bind Zantry WebUI on 127.0.0.1 (tried preferred ports and ephemeral): {}".
std::string write_bind_failure(std::string_view error);

}  // namespace zantry
