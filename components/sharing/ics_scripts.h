// The three PowerShell scripts that change Internet Connection Sharing, built into the
// program as templates and filled in one pass (a value is never scanned again, so a
// name that looks like a placeholder stays a name).
#pragma once

#include <string>
#include <string_view>

namespace zantry {

// Turns sharing on from the uplink to the downlink and prints the restore record as
// one line of compact JSON. Names and gateway are quoted with ps_quote.
std::string build_ics_enable_script(std::string_view uplink, std::string_view downlink,
                                    std::string_view gateway);

// Puts back what the restore record (compact JSON, inserted unchanged into a
// single-quoted here-string) describes; prints "OK".
std::string build_ics_restore_script(std::string_view restore_json);

// Switches sharing off on the two named connections, ignoring errors; prints "OK".
std::string build_ics_emergency_disable_script(std::string_view uplink, std::string_view downlink);

}  // namespace zantry
