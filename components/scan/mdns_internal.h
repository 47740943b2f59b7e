// Not for callers outside the component: the query codec and the single lookup, exposed for its tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ipv4.h"
#include "components/scan/mdns.h"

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

// One query for `address` to 224.0.0.251:5353, waiting until `timeout` after the send;
// the name or nothing. Any receive error ends the wait (an oversized datagram too).
std::optional<std::string> mdns_reverse_lookup(Ipv4Addr address, std::chrono::milliseconds timeout,
                                               Ipv4Addr interface_address,
                                               const MdnsSocketFactory& open = open_mdns_socket);

}  // namespace zantry
