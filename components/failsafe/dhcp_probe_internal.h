// Not for callers outside the component: the probe's steps and its judge of answers, exposed for its tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "common/probe_address.h"
#include "components/failsafe/dhcp_probe.h"
#include "platform/udp_socket.h"

namespace zantry {

// The longest a probe listens without looking at the carrier again.
inline constexpr std::chrono::milliseconds kProbeWakeUp{250};

// When the DISCOVER goes out again, after the first, and the `secs` it then carries: a
// client that was not answered asks again, and a backup server (ISC dhcpd's `min-secs`)
// answers only such a client.
struct ProbeResend {
  std::chrono::milliseconds after;
  std::uint16_t secs;
};
inline constexpr ProbeResend kProbeResends[] = {{std::chrono::seconds(2), 2}, {std::chrono::seconds(4), 4}};

// The receive time-out for a probe time-out: whole milliseconds, capped at 2^32-1; a
// non-zero time-out below 1 ms becomes 1 ms, since 0 would mean no time-out at all.
std::chrono::milliseconds probe_receive_timeout(std::chrono::nanoseconds timeout);

// The encoded DISCOVER: broadcast flag, `chaddr`, `xid`, `secs`, options 53 (1) and 55
// (1, 3, 6) only.
std::vector<std::uint8_t> build_discover(const MacAddr& chaddr, std::uint32_t xid, std::uint16_t secs = 0);

// A DHCPOFFER or DHCPACK that answers the probe's own transaction (`xid` and
// kProbeHardwareAddress), whatever server identifier it names, ours included: our server
// never answers that hardware address, so another device sent it. Otherwise one whose
// server identifier is missing or not `server_ip`, so an answer meant for another client
// counts too. An offer or acknowledgement whose option 50, 53 or 54 has a wrong length
// counts whatever its server identifier (the first byte of option 53 gives its type): the
// probe fails closed. The server's own decoding still refuses such messages.
bool is_foreign_offer(std::span<const std::uint8_t> datagram, Ipv4Addr server_ip, std::uint32_t xid);

// Who sent a foreign answer: its server identifier when that reads as an address, else
// the sender's address.
Ipv4Addr foreign_server_address(std::span<const std::uint8_t> datagram, Ipv4Addr sender);

// The probe on a socket already bound to `interface_name`: reads that interface's
// carrier, sends the DISCOVER under a fresh random xid (again at kProbeResends, same
// xid), and judges the answers until the deadline, setting the socket's receive
// time-out so that it wakes at least every kProbeWakeUp to read the carrier again.
// `now` is the monotonic clock.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
ProbeResult run_probe(platform::DatagramSocket& socket, const std::string& interface_name, Ipv4Addr server_ip,
                      std::chrono::nanoseconds timeout, const SteadyNow& now,
                      const platform::CarrierLookup& carrier);

}  // namespace zantry
