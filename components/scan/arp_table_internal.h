// Not for callers outside the component: the parser of the ARP command's output, exposed for its tests.
#pragma once

#include <string_view>
#include <vector>

#include "components/scan/arp_table.h"

namespace zantry {

// One entry per address (a later row replaces an earlier), sorted by address. Lines
// that do not parse are ignored.
std::vector<ArpEntry> parse_arp_output(std::string_view text);

}  // namespace zantry
