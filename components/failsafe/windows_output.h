// Readers of Windows command output for the fail-safe check: `route print -4` (the
// IPv4 route table) and `ipconfig /all` (the adapter blocks). Pure functions of the
// text, so they are built and tested anywhere on captured output.
//
// Comparisons with the output are on the server address's dotted-quad text, byte for
// byte; only where a column is read as an address is it parsed (strict dotted quad).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ipv4.h"
#include "components/failsafe/route_check.h"

namespace zantry {

// Present at the first default-route row (columns 1 and 2 "0.0.0.0", at least four
// columns) whose fourth column is the server address text. Otherwise Unknown for blank
// text; Absent when the text mentions "route" in any ASCII case or "Network
// Destination"; else Unknown.
RouteStatus parse_route_status(std::string_view output, Ipv4Addr server_ip);

// The interface address (fourth column) of the default-route row with the lowest
// metric (fifth column; the earlier row on ties; an unreadable metric counts as
// 4294967295). Rows need five columns and a fourth column that reads as an address.
std::optional<Ipv4Addr> parse_default_route_ip(std::string_view output);

// True when an adapter block with a line naming the server address (containing its text
// and "address" in any ASCII case, or a word beginning with its text) also has a DHCP
// line ("dhcp", not "dhcpv6", before the first ":" and an address after it).
bool parse_ipconfig_dhcp_hint(std::string_view output, Ipv4Addr server_ip);

}  // namespace zantry
