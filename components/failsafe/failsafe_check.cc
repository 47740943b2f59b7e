/*
 * Combines three sub-checks into one FailsafeReport. The route and OS-hint checks run only for a
 * non-blank interface name, and the probe runs only when asked. A foreign probe answer or the hint
 * then counts as a foreign server. SystemFailsafeSubchecks forwards each sub-check to the
 * machine's readers, and failsafe_block_message turns an unsafe report into the one refusal text.
 */
#include "components/failsafe/failsafe_check.h"

#include "common/text.h"
#include "platform/link_carrier.h"

namespace zantry {

// Holds the header's stated length of the refusal text to the text itself, so changing one without
// the other fails the build.
static_assert(kFailsafeBlockMessage.size() == 206);

RouteStatus SystemFailsafeSubchecks::default_route(std::string_view interface_name, Ipv4Addr server_ip) {
  return check_default_route(interface_name, server_ip);
}

bool SystemFailsafeSubchecks::os_dhcp_hint(std::string_view interface_name, Ipv4Addr server_ip) {
  return check_os_dhcp_hint(interface_name, server_ip);
}

ProbeResult SystemFailsafeSubchecks::probe(std::string_view interface_name, Ipv4Addr server_ip,
                                           std::chrono::nanoseconds timeout) {
  return probe_dhcp_servers(interface_name, server_ip, timeout, &platform::link_carrier_state);
}

FailsafeReport run_failsafe_check(const FailsafeCheck& check, FailsafeSubchecks& subchecks) {
  FailsafeReport report;
  if (!trim_unicode(check.interface_name).empty()) {
    report.route = subchecks.default_route(check.interface_name, check.server_ip);
    // Unknown counts as risk just as Present does, so routes that cannot be read refuse the start.
    report.default_route_risk = report.route != RouteStatus::Absent;
    report.os_dhcp_hint = subchecks.os_dhcp_hint(check.interface_name, check.server_ip);
  }
  if (check.active_probe) {
    ProbeResult probed = subchecks.probe(check.interface_name, check.server_ip, check.probe_timeout);
    report.probe = probed.outcome;
    report.probe_skip = std::move(probed.skip);
  }
  report.foreign_dhcp_server = report.probe == ProbeOutcome::ForeignServer || report.os_dhcp_hint;
  return report;
}

FailsafeReport run_failsafe_check(const FailsafeCheck& check) {
  SystemFailsafeSubchecks subchecks;
  return run_failsafe_check(check, subchecks);
}

std::optional<std::string> failsafe_block_message(const FailsafeReport& report) {
  if (!report.unsafe()) return std::nullopt;
  return std::string(kFailsafeBlockMessage);
}

}  // namespace zantry
