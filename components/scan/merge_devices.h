// The one device list the user sees: the DHCP leases and the last scan's hosts, one
// row per address, with the card maker where the hardware address tells it.
//
// Pure; keeps nothing between calls.
#pragma once

#include <span>
#include <vector>

#include "common/active_lease.h"
#include "components/scan/scan_host.h"

namespace zantry {

// Leases first (a later lease for an address replaces an earlier); a scan host fills
// only the gaps of a lease's row (hardware address, name, reachability). Sorted by
// address.
std::vector<ScanHost> merge_devices(std::span<const ActiveLease> leases, std::span<const ScanHost> scan);

}  // namespace zantry
