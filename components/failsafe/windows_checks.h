// The Windows form of the default-route and OS DHCP checks: they run `route print -4`
// and `ipconfig /all` through a ProcessRunner and read the output with the readers of
// windows_output.h. The Linux build judges from rtnetlink instead (route_check.h);
// this form is kept buildable and tested with a scripted runner.
//
// Each call blocks its thread while the child runs; nothing is shared between calls.
// No operation reports an error: a child that cannot be started gives the fallback.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/ipv4.h"
#include "components/failsafe/net_interface.h"
#include "components/failsafe/route_check.h"
#include "platform/process.h"

namespace zantry::windows_form {

// Blank name: Absent, no child. 0.0.0.0: Unknown, no child. Route not started: Unknown.
// Otherwise parse_route_status of standard output, "\n", standard error.
RouteStatus check_default_route(platform::ProcessRunner& runner, std::string_view interface_name,
                                Ipv4Addr server_ip);

// The name of the first listed interface holding the preferred default route's
// address (parse_default_route_ip of standard output only), or nothing.
std::optional<std::string> default_route_interface(platform::ProcessRunner& runner,
                                                   std::span<const NetInterface> interfaces);

// Blank name or 0.0.0.0: false, no child. Ipconfig not started: false. Otherwise
// parse_ipconfig_dhcp_hint of standard output (standard error is not read).
bool check_os_dhcp_hint(platform::ProcessRunner& runner, std::string_view interface_name, Ipv4Addr server_ip);

}  // namespace zantry::windows_form
