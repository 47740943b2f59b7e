// The default-route and OS DHCP checks of the fail-safe check, in their Linux form:
// the judgement comes from rtnetlink (default routes of every table, address flags).
// The Windows form, over `route print -4` and `ipconfig /all`, is windows_checks.h.
//
// Every operation reads the kernel afresh on the caller's thread and keeps nothing;
// calls may overlap. None reports an error: failures fold into the verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ipv4.h"

namespace zantry {

enum class RouteStatus : std::uint8_t {
  Present,  // a default route leaves by the interface that holds the server address
  Absent,   // the routes were read and none does (also for a blank interface name)
  Unknown,  // the routes could not be read
};

// Blank name (after White_Space trim): Absent, nothing read. Server address 0.0.0.0:
// Unknown, nothing read. A failed address or route dump: Unknown. Otherwise Present
// when a default route of any table leaves by a device holding `server_ip`; Unknown when
// a default route's device cannot be told (so it might be the cable); else Absent.
// The name takes no further part: the decision rests on the address.
RouteStatus check_default_route(std::string_view interface_name, Ipv4Addr server_ip);

// The device of the preferred default route (lowest priority; the first in dump order
// on ties), kept only when list_ipv4_interfaces lists that name with an address.
// Nothing when no route qualifies or the kernel cannot be read.
std::optional<std::string> default_route_interface();

// Whether the server address is a leased address (not permanent: it carries a finite
// lifetime, as a DHCP client sets it). A blank name or 0.0.0.0 gives false
// without reading; a failed dump gives false.
bool check_os_dhcp_hint(std::string_view interface_name, Ipv4Addr server_ip);

}  // namespace zantry
