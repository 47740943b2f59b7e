// Not for callers outside the component: the steps of scan_lan, exposed for its tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/ipv4.h"
#include "components/scan/scan_host.h"
#include "components/scan/scan_lan.h"

namespace zantry {

// The addresses strictly between the network and broadcast address, without `address`
// itself, lowest first, at most 254.
std::vector<Ipv4Addr> scan_candidates(Ipv4Addr address, Ipv4Addr netmask);

// The addresses of the hosts without a name, in list order.
std::vector<Ipv4Addr> hosts_without_name(const std::vector<ScanHost>& hosts);

// Names the nameless hosts that `names` knows; named hosts keep theirs.
void apply_names(std::vector<ScanHost>& hosts, const std::map<Ipv4Addr, std::string>& names);

}  // namespace zantry
