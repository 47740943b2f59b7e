// The DHCP server probe: one DHCPDISCOVER broadcast from port 68 on the pool's
// interface, then listening for about the time-out for an offer or acknowledgement
// that is not the pool's own.
//
// Runs on the caller's thread and blocks it for one time-out to nearly two (the callers
// pass kFailsafeProbeTimeout or kServingProbeTimeout); it owns its socket for the whole run. Failures fold
// into the outcome; nothing is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/ipv4.h"

namespace zantry {

enum class ProbeOutcome : std::uint8_t {
  ForeignServer,    // an offer or acknowledgement from another server arrived in time
  NoForeignServer,  // the probe ran and no foreign answer arrived
  Disabled,         // the probe was not asked for
  Skipped,          // socket, send or receive failure: not carried out to its end
};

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

// What a probe came to, and who answered when it met a foreign server: that answer's
// server identifier (option 54), else the address it came from.
struct ProbeFinding {
  ProbeOutcome outcome = ProbeOutcome::Skipped;
  std::optional<Ipv4Addr> server;
};

// probe_dhcp_servers, telling who answered.
ProbeFinding find_dhcp_servers(std::string_view interface_name, Ipv4Addr server_ip,
                               std::chrono::nanoseconds timeout);

}  // namespace zantry
