// The fail-safe check: whether it is safe to serve DHCP on the pool's interface. It
// refuses when that interface carries the default route (or the routes cannot be
// read), when the server address is a leased one, or when another DHCP server answers
// the probe. It reads the machine, changes nothing and keeps nothing between calls.
//
// Runs on the caller's thread, the sub-checks one after the other (route, OS, probe);
// no lock of its own, so calls may overlap. The sub-checks sit behind
// FailsafeSubchecks so the combination is testable without a network.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/ipv4.h"
#include "components/failsafe/dhcp_probe.h"
#include "components/failsafe/route_check.h"

namespace zantry {

// The probe time-out of every check but the one right before serving.
inline constexpr std::chrono::milliseconds kFailsafeProbeTimeout{800};
// The probe time-out of the check right before serving. Many servers test an address
// (ping, ARP) before they offer it, so their first offer to a hardware address they have
// not seen comes 1-4 s late; the probe still ends at the first foreign answer, so only a
// quiet cable waits this long.
inline constexpr std::chrono::milliseconds kServingProbeTimeout{5000};

struct FailsafeCheck {
  std::string interface_name;  // only tested for being blank; handed on untrimmed
  Ipv4Addr server_ip;
  std::chrono::nanoseconds probe_timeout = kFailsafeProbeTimeout;
  bool active_probe = false;
};

struct FailsafeReport {
  bool foreign_dhcp_server = false;  // the probe met one (ForeignServer) or os_dhcp_hint
  bool default_route_risk = false;   // route is Present or Unknown
  bool os_dhcp_hint = false;
  RouteStatus route = RouteStatus::Absent;
  ProbeOutcome probe = ProbeOutcome::Disabled;
  ProbeSkip probe_skip;  // why, when the probe was Skipped

  // The network looks shared. Start is refused when this holds, and also when the probe
  // was Skipped: nothing could be heard then, which proves nothing.
  bool unsafe() const { return foreign_dhcp_server || default_route_risk; }

  friend bool operator==(const FailsafeReport&, const FailsafeReport&) = default;
};

// The one refusal text, whatever the cause (206 bytes, ASCII).
inline constexpr std::string_view kFailsafeBlockMessage =
    "Another DHCP server may already be on this network, or internet traffic may be flowing. To avoid "
    "taking down a corporate LAN, startup is blocked. Confirm you're on a direct or isolated link, then "
    "try again.";

class FailsafeSubchecks {
 public:
  virtual ~FailsafeSubchecks() = default;
  virtual RouteStatus default_route(std::string_view interface_name, Ipv4Addr server_ip) = 0;
  virtual bool os_dhcp_hint(std::string_view interface_name, Ipv4Addr server_ip) = 0;
  virtual ProbeResult probe(std::string_view interface_name, Ipv4Addr server_ip,
                            std::chrono::nanoseconds timeout) = 0;
};

// This machine: rtnetlink for route, OS hint and carrier, the real probe.
class SystemFailsafeSubchecks final : public FailsafeSubchecks {
 public:
  RouteStatus default_route(std::string_view interface_name, Ipv4Addr server_ip) override;
  bool os_dhcp_hint(std::string_view interface_name, Ipv4Addr server_ip) override;
  ProbeResult probe(std::string_view interface_name, Ipv4Addr server_ip,
                    std::chrono::nanoseconds timeout) override;
};

// Never fails. A blank name (White_Space trim) skips route and OS checks (Absent,
// false); the probe runs whenever active_probe is set, blank name or not.
FailsafeReport run_failsafe_check(const FailsafeCheck& check, FailsafeSubchecks& subchecks);
FailsafeReport run_failsafe_check(const FailsafeCheck& check);

// A fresh copy of the refusal text exactly when the report is unsafe(), else nothing.
std::optional<std::string> failsafe_block_message(const FailsafeReport& report);

}  // namespace zantry
