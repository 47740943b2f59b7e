// Multicast DNS reverse lookup: one PTR question for an address's reverse name sent to
// 224.0.0.251:5353 from an ephemeral port, so responders answer the sending socket
// directly; the first PTR answer of the first fitting response is the name.
//
// The message codec is pure; the lookup takes a socket seam. Thread-safe: the only
// shared state is the process-wide query counter.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ipv4.h"
#include "components/scan/scan_options.h"
#include "components/scan/thread_launcher.h"
#include "platform/udp_socket.h"

namespace zantry {

// Opens one query's socket: bound to 0.0.0.0 port 0, its multicast leaving by the
// interface that holds `interface_address`; nothing when it cannot be opened.
using MdnsSocketFactory =
    std::function<std::unique_ptr<platform::DatagramSocket>(Ipv4Addr interface_address)>;
std::unique_ptr<platform::DatagramSocket> open_mdns_socket(Ipv4Addr interface_address);

// The multicast-DNS stage: the names found among the first `max_lookups` addresses.
// Fails only when a pool thread cannot be started.
[[nodiscard]] std::expected<std::map<Ipv4Addr, std::string>, std::string> mdns_pool(
    std::span<const Ipv4Addr> addresses, const LookupOptions& options, Ipv4Addr interface_address,
    const MdnsSocketFactory& open = open_mdns_socket,
    const ThreadLauncher& launcher = system_thread_launcher());

}  // namespace zantry
