// Not for callers outside the component: the checks over a given netlink reader, exposed for its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/ipv4.h"
#include "components/failsafe/route_check.h"
#include "platform/netlink.h"

namespace zantry {

// Each as its namesake in route_check.h, reading `netlink` rather than the kernel.
RouteStatus check_default_route(platform::NetlinkReader& netlink, std::string_view interface_name,
                                Ipv4Addr server_ip);

std::optional<std::string> default_route_interface(platform::NetlinkReader& netlink);

bool check_os_dhcp_hint(platform::NetlinkReader& netlink, std::string_view interface_name,
                        Ipv4Addr server_ip);

}  // namespace zantry
