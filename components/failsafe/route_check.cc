/*
 * Reads the kernel's addresses and default routes. It decides whether a default route leaves
 * through the interface holding the server address, and whether that address is held
 * non-permanently. It also finds which listed device carries the default route with the lowest
 * priority value. Each check has one form over a given NetlinkReader and one over the system's.
 */
#include "components/failsafe/route_check.h"

#include <algorithm>

#include "common/text.h"
#include "components/failsafe/net_interface.h"
#include "components/failsafe/route_check_internal.h"

namespace zantry {

RouteStatus check_default_route(platform::NetlinkReader& netlink, std::string_view interface_name,
                                Ipv4Addr server_ip) {
  if (is_blank(interface_name)) return RouteStatus::Absent;
  // An unspecified address matches no interface, so the route risk cannot be ruled out.
  if (server_ip.is_unspecified()) return RouteStatus::Unknown;
  auto addresses = netlink.ipv4_addresses();
  if (!addresses) return RouteStatus::Unknown;
  auto routes = netlink.ipv4_default_routes();
  if (!routes) return RouteStatus::Unknown;
  bool untold = false;
  for (const auto& route : *routes) {
    // A route without an interface index cannot be tied to an address. The scan goes on, since
    // another route may prove Present, but the result becomes Unknown instead of Absent.
    if (route.ifindex == 0) {
      untold = true;
      continue;
    }
    // The match is by whichever interface holds server_ip; interface_name is only tested for being
    // blank.
    bool holds = std::any_of(addresses->begin(), addresses->end(), [&](const platform::NetlinkAddress& a) {
      return a.ifindex == route.ifindex && a.address == server_ip;
    });
    if (holds) return RouteStatus::Present;
  }
  return untold ? RouteStatus::Unknown : RouteStatus::Absent;
}

RouteStatus check_default_route(std::string_view interface_name, Ipv4Addr server_ip) {
  platform::SystemNetlinkReader netlink;
  return check_default_route(netlink, interface_name, server_ip);
}

std::optional<std::string> default_route_interface(platform::NetlinkReader& netlink) {
  auto routes = netlink.ipv4_default_routes();
  if (!routes) return std::nullopt;
  const platform::NetlinkDefaultRoute* best = nullptr;
  for (const auto& route : *routes) {
    if (route.device.empty()) continue;
    // Strict less-than keeps the first route among those with equal priority.
    if (!best || route.priority < best->priority) best = &route;
  }
  if (!best) return std::nullopt;
  std::string name = lossy_utf8(best->device);
  // The route's device counts only if it also has a listed IPv4 row.
  auto listed = list_ipv4_interfaces(netlink);
  bool found = std::any_of(listed.begin(), listed.end(),
                           [&](const NetInterface& row) { return row.has_ipv4 && row.name == name; });
  if (!found) return std::nullopt;
  return name;
}

std::optional<std::string> default_route_interface() {
  platform::SystemNetlinkReader netlink;
  return default_route_interface(netlink);
}

bool check_os_dhcp_hint(platform::NetlinkReader& netlink, std::string_view interface_name,
                        Ipv4Addr server_ip) {
  if (is_blank(interface_name) || server_ip.is_unspecified()) return false;
  auto addresses = netlink.ipv4_addresses();
  if (!addresses) return false;
  return std::any_of(addresses->begin(), addresses->end(), [&](const platform::NetlinkAddress& a) {
    return a.address == server_ip && !a.permanent;
  });
}

bool check_os_dhcp_hint(std::string_view interface_name, Ipv4Addr server_ip) {
  platform::SystemNetlinkReader netlink;
  return check_os_dhcp_hint(netlink, interface_name, server_ip);
}

}  // namespace zantry
