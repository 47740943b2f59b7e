/*
 * Merges leases and scan hosts in an address-ordered map. Leases seed rows, and scan hosts either
 * add new rows or fill empty fields of lease rows. A final pass sets the maker from the hardware
 * address where still empty.
 */
#include "components/scan/merge_devices.h"

#include <map>

#include "components/scan/oui.h"

namespace zantry {

std::vector<ScanHost> merge_devices(std::span<const ActiveLease> leases, std::span<const ScanHost> scan) {
  std::map<Ipv4Addr, ScanHost> by_ip;  // ordered: the list comes out sorted by address
  for (const auto& lease : leases) {
    by_ip.insert_or_assign(lease.ip,
                           ScanHost{lease.hostname, std::nullopt, lease.ip, lease.mac, std::nullopt});
  }
  for (const auto& host : scan) {
    auto [it, added] = by_ip.try_emplace(host.ip, host);
    ScanHost& row = it->second;
    if (added) {
      // A scan-only row drops any maker it came with, so the maker always comes from the OUI table
      // below.
      row.manufacturer.reset();
      continue;
    }
    if (!row.mac) row.mac = host.mac;
    if (!row.hostname) row.hostname = host.hostname;
    if (!row.reachable) row.reachable = host.reachable;
  }
  std::vector<ScanHost> out;
  out.reserve(by_ip.size());
  for (auto& [_, row] : by_ip) {
    // A row with no hardware address or an unknown prefix keeps no maker.
    if (!row.manufacturer && row.mac) {
      if (auto maker = oui_vendor(*row.mac)) row.manufacturer = std::string(*maker);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace zantry
