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

inline constexpr std::size_t kMdnsReceiveBuffer = 512;

// "20.1.168.192.in-addr.arpa" for 192.168.1.20.
std::string mdns_reverse_name(Ipv4Addr address);

// The 12-byte header (ID, flags 0, one question) and the PTR/IN question.
std::vector<std::uint8_t> build_mdns_query(std::uint16_t id, Ipv4Addr address);

// The next query ID: the process-wide counter (atomic, wrapping) XOR the low 16 bits
// of the wall clock's sub-second nanoseconds.
std::uint16_t next_mdns_query_id();

// The PTR answer of a datagram that responds to query `id`; nothing when it is not a
// fitting response (too short, other ID, not a response, malformed, no PTR answer).
std::optional<std::string> mdns_answer_name(std::span<const std::uint8_t> datagram, std::uint16_t id);

// Opens one query's socket: bound to 0.0.0.0 port 0, its multicast leaving by the
// interface that holds `interface_address`; nothing when it cannot be opened.
using MdnsSocketFactory =
    std::function<std::unique_ptr<platform::DatagramSocket>(Ipv4Addr interface_address)>;
std::unique_ptr<platform::DatagramSocket> open_mdns_socket(Ipv4Addr interface_address);

// One query for `address` to 224.0.0.251:5353, waiting until `timeout` after the send;
// the name or nothing. Any receive error ends the wait (an oversized datagram too).
std::optional<std::string> mdns_reverse_lookup(Ipv4Addr address, std::chrono::milliseconds timeout,
                                               Ipv4Addr interface_address,
                                               const MdnsSocketFactory& open = open_mdns_socket);

// mdns_reverse_lookup on a one-shot thread, waited for at most `timeout`.
std::optional<std::string> mdns_with_timeout(Ipv4Addr address, std::chrono::milliseconds timeout,
                                             Ipv4Addr interface_address);

// The multicast-DNS stage: the names found among the first `max_lookups` addresses.
// Fails only when a pool thread cannot be started.
[[nodiscard]] std::expected<std::map<Ipv4Addr, std::string>, std::string> mdns_pool(
    std::span<const Ipv4Addr> addresses, const LookupOptions& options, Ipv4Addr interface_address,
    const MdnsSocketFactory& open = open_mdns_socket,
    const ThreadLauncher& launcher = system_thread_launcher());

}  // namespace zantry
