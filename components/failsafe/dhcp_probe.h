// The DHCP server probe: one DHCPDISCOVER broadcast from port 68 on the pool's
// interface, then listening for about the time-out for an offer or acknowledgement
// that is not the pool's own.
//
// Runs on the caller's thread and blocks it (0.8 s to about 1.6 s with the callers'
// time-out); it owns its socket for the whole run. Failures fold into the outcome;
// nothing is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "platform/udp_socket.h"

namespace zantry {

enum class ProbeOutcome : std::uint8_t {
  ForeignServer,    // an offer or acknowledgement from another server arrived in time
  NoForeignServer,  // the probe ran and no foreign answer arrived
  Disabled,         // the probe was not asked for
  Skipped,          // socket, send or receive failure: not carried out to its end
};

// Locally administered; the five bytes after 02 spell "ZNTRY".
inline constexpr MacAddr kProbeHardwareAddress{{0x02, 0x5A, 0x4E, 0x54, 0x52, 0x59}};
inline constexpr std::size_t kProbeBufferSize = 2048;

// Broadcasts the DISCOVER on `interface_name` (SO_BINDTODEVICE, so the probe reaches
// the cable and only answers from the cable count) and judges what comes back.
// Skipped when port 68 cannot be bound there (held without address reuse, an interface
// that does not exist or an empty name) or the send or a receive fails; NoForeignServer
// when a receive times out or the deadline (time-out after the send) has passed at the
// next receive; ForeignServer at the first is_foreign_offer datagram. A datagram longer
// than the buffer is passed over like any other non-offer rather than ending the probe
// as Skipped, so one oversized datagram from the cable cannot switch the probe off.
ProbeOutcome probe_dhcp_servers(std::string_view interface_name, Ipv4Addr server_ip,
                                std::chrono::nanoseconds timeout);

// The receive time-out for a probe time-out: whole milliseconds, capped at 2^32-1; a
// non-zero time-out below 1 ms becomes 1 ms, since 0 would mean no time-out at all.
std::chrono::milliseconds probe_receive_timeout(std::chrono::nanoseconds timeout);

// A UDP socket on 0.0.0.0:68 with address reuse and broadcast, tied to the device when
// a name is given (an empty name is no device: ENODEV), with the receive time-out.
[[nodiscard]] std::expected<platform::UdpSocket, platform::SocketError> bind_client_socket(
    std::optional<std::string_view> interface_name, std::chrono::nanoseconds receive_timeout);

// The encoded DISCOVER: broadcast flag, `chaddr`, a fresh random xid, options 53 (1)
// and 55 (1, 3, 6) only.
std::vector<std::uint8_t> build_discover(const MacAddr& chaddr);

// One datagram to 255.255.255.255:67.
[[nodiscard]] std::expected<void, platform::SocketError> send_to_servers(
    platform::DatagramSocket& socket, std::span<const std::uint8_t> datagram);

// A DHCPOFFER or DHCPACK whose server identifier is missing or not `server_ip`. Nothing
// else is compared, so an answer meant for another client counts too. An offer or
// acknowledgement whose option 50, 53 or 54 has a wrong length counts whatever its
// server identifier (the first byte of option 53 gives its type): the probe fails closed.
// The server's own decoding still refuses such messages.
bool is_foreign_offer(std::span<const std::uint8_t> datagram, Ipv4Addr server_ip);

// The probe on a socket already bound: sends the DISCOVER and judges the answers until
// the deadline. `now` is the monotonic clock.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
ProbeOutcome run_probe(platform::DatagramSocket& socket, Ipv4Addr server_ip, std::chrono::nanoseconds timeout,
                       const SteadyNow& now);

}  // namespace zantry
