/*
 * Runs the Windows `route` and `ipconfig` commands through the caller's ProcessRunner and passes
 * their decoded output to the text readers. A blank input or a child that fails to start becomes a
 * fallback answer instead of an error.
 */
#include "components/failsafe/windows_checks.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "components/failsafe/windows_output.h"

namespace zantry::windows_form {
namespace {

const std::array<std::string, 2> kRouteArgs{"print", "-4"};
const std::array<std::string, 1> kIpconfigArgs{"/all"};

}  // namespace

RouteStatus check_default_route(platform::ProcessRunner& runner, std::string_view interface_name,
                                Ipv4Addr server_ip) {
  if (is_blank(interface_name)) return RouteStatus::Absent;
  if (server_ip.is_unspecified()) return RouteStatus::Unknown;
  auto result = runner.run("route", kRouteArgs);
  if (!result) return RouteStatus::Unknown;
  // Standard error is joined after a line break so that text there mentioning "route" can turn an
  // unmatched result into Absent rather than Unknown.
  std::string text = lossy_utf8(result->stdout_bytes) + "\n" + lossy_utf8(result->stderr_bytes);
  return parse_route_status(text, server_ip);
}

std::optional<std::string> default_route_interface(platform::ProcessRunner& runner,
                                                   std::span<const NetInterface> interfaces) {
  auto result = runner.run("route", kRouteArgs);
  if (!result) return std::nullopt;
  auto address = parse_default_route_ip(lossy_utf8(result->stdout_bytes));
  if (!address) return std::nullopt;
  auto it = std::find_if(interfaces.begin(), interfaces.end(),
                         [&](const NetInterface& row) { return row.has_ipv4 && row.ipv4 == *address; });
  if (it == interfaces.end()) return std::nullopt;
  return it->name;
}

bool check_os_dhcp_hint(platform::ProcessRunner& runner, std::string_view interface_name,
                        Ipv4Addr server_ip) {
  if (is_blank(interface_name) || server_ip.is_unspecified()) return false;
  auto result = runner.run("ipconfig", kIpconfigArgs);
  if (!result) return false;
  return parse_ipconfig_dhcp_hint(lossy_utf8(result->stdout_bytes), server_ip);
}

}  // namespace zantry::windows_form
