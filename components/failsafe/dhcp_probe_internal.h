// Not for callers outside the component: the probe's steps and its judge of answers, exposed for its tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "common/probe_address.h"
#include "components/failsafe/dhcp_probe.h"
#include "platform/udp_socket.h"

namespace zantry {

// The receive time-out for a probe time-out: whole milliseconds, capped at 2^32-1; a
// non-zero time-out below 1 ms becomes 1 ms, since 0 would mean no time-out at all.
std::chrono::milliseconds probe_receive_timeout(std::chrono::nanoseconds timeout);

// The encoded DISCOVER: broadcast flag, `chaddr`, a fresh random xid, options 53 (1)
// and 55 (1, 3, 6) only.
std::vector<std::uint8_t> build_discover(const MacAddr& chaddr);

// A DHCPOFFER or DHCPACK whose server identifier is missing or not `server_ip`. Nothing
// else is compared, so an answer meant for another client counts too. An offer or
// acknowledgement whose option 50, 53 or 54 has a wrong length counts whatever its
// server identifier (the first byte of option 53 gives its type): the probe fails closed.
// The server's own decoding still refuses such messages.
bool is_foreign_offer(std::span<const std::uint8_t> datagram, Ipv4Addr server_ip);

// Who sent a foreign answer: its server identifier when that reads as an address, else
// the sender's address.
Ipv4Addr foreign_server_address(std::span<const std::uint8_t> datagram, Ipv4Addr sender);

// The probe on a socket already bound: sends the DISCOVER and judges the answers until
// the deadline. `now` is the monotonic clock. On ForeignServer, `heard_from` (when given)
// gets foreign_server_address of that answer.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
ProbeOutcome run_probe(platform::DatagramSocket& socket, Ipv4Addr server_ip, std::chrono::nanoseconds timeout,
                       const SteadyNow& now, std::optional<Ipv4Addr>* heard_from = nullptr);

}  // namespace zantry
