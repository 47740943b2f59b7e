// The DHCP server probe: a DHCPDISCOVER broadcast from port 68 on the pool's
// interface (sent again 2 s and 4 s after the first while it listens, as an unanswered
// client does), listening for about the time-out for an offer or acknowledgement that
// answers the probe itself (whatever server it names) or is not the pool's own, and only
// while the interface has its carrier.
//
// Runs on the caller's thread and blocks it for about one time-out (the callers pass
// kFailsafeProbeTimeout or kServingProbeTimeout); it owns its socket for the whole run.
// Failures fold into the result; nothing is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ipv4.h"
#include "platform/link_carrier.h"

namespace zantry {

enum class ProbeOutcome : std::uint8_t {
  ForeignServer,    // an offer or acknowledgement from another server arrived in time
  NoForeignServer,  // the probe ran and no foreign answer arrived
  Disabled,         // the probe was not asked for
  Skipped,          // no carrier, or a socket, send or receive failure: not carried out to its end
};

// Why a probe was Skipped: it heard nothing because nothing could be heard.
struct ProbeSkip {
  bool no_carrier = false;  // the interface had no carrier, or lost it while the probe listened
  std::string cause;        // otherwise what failed, e.g. "bind: No such device (os error 19)"

  friend bool operator==(const ProbeSkip&, const ProbeSkip&) = default;
};

struct ProbeResult {
  ProbeOutcome outcome = ProbeOutcome::Disabled;
  ProbeSkip skip;  // set for Skipped only
  // Who answered, for ForeignServer only: that answer's server identifier (option 54)
  // when it reads as an address, else the address it came from.
  std::optional<Ipv4Addr> server{};

  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

// Broadcasts the DISCOVER on `interface_name` (SO_BINDTODEVICE, so the probe reaches
// the cable and only answers from the cable count) and judges what comes back.
// `carrier` reads the interface's carrier by its name (the system's reader is
// platform::link_carrier_state). Skipped (no_carrier) when it reads down before the
// send, at any wake-up of the listen (at least every kProbeWakeUp) or at its end;
// Skipped with a cause when the interface does not exist or goes away, the carrier
// cannot be read, port 68 cannot be bound there (held without address reuse, an empty
// name) or a send or receive fails;
// NoForeignServer when the deadline (time-out after the first send) passes;
// ForeignServer, with who answered, at the first is_foreign_offer datagram. A datagram
// longer than the buffer is passed over like any other non-offer rather than ending the
// probe as Skipped, so one oversized datagram from the cable cannot switch the probe off.
ProbeResult probe_dhcp_servers(std::string_view interface_name, Ipv4Addr server_ip,
                               std::chrono::nanoseconds timeout, const platform::CarrierLookup& carrier);

}  // namespace zantry
