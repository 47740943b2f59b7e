/*
 * Builds the machine's seams by pointing each function at its real implementation.
 */
#include "apps/desktop/native/core/seams.h"

#include "apps/desktop/native/core/server_address_check.h"
#include "components/failsafe/route_check.h"
#include "components/scan/scan_lan.h"
#include "components/sharing/share_platform.h"
#include "platform/link_carrier.h"

namespace zantry {

CoreSeams system_seams(UrlOpener open_url) {
  CoreSeams s;
  s.list_interfaces = [] { return list_ipv4_interfaces(); };
  s.default_route = [] { return default_route_interface(); };
  s.failsafe_check = [](const FailsafeCheck& check) { return run_failsafe_check(check); };
  s.open_url = std::move(open_url);
  s.check_update = [](std::string_view version) { return run_update_check(version); };
  s.scan = [](Ipv4Addr address, Ipv4Addr netmask, const ScanOptions& options) {
    return scan_lan(address, netmask, options);
  };
  s.new_share_manager = [] { return zantry::new_share_manager(); };
  s.open_profiles = [] { return open_profile_store(); };
  s.start_server = [](DhcpServer& server) { return server.start(); };
  // The probe is handed platform::link_carrier_state itself, not s.link_carrier, so replacing that
  // field later leaves this probe reading the system's carrier.
  s.serving_probe = [](const std::string& interface_name, Ipv4Addr server_ip,
                       std::chrono::nanoseconds timeout) {
    return probe_dhcp_servers(interface_name, server_ip, timeout, &platform::link_carrier_state);
  };
  // Both are set to the platform functions explicitly; every field not set here keeps its declared
  // default, including the empty dhcp_log.
  s.open_arp = &platform::open_arp_channel;
  s.link_carrier = &platform::link_carrier_state;
  s.wall_clock = [] { return std::chrono::system_clock::now(); };
  s.steady_clock = [] { return std::chrono::steady_clock::now(); };
  return s;
}

}  // namespace zantry
