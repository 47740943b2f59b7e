#include "components/failsafe/net_interface.h"

#include <algorithm>

#include "common/text.h"
#include "components/failsafe/net_interface_internal.h"

namespace zantry {
namespace {

bool listed(const platform::NetlinkAddress& a) {
  if (a.device.empty()) return false;  // its device went away during the dump
  if (!a.usable) return false;
  if (a.address.octets[0] == 127) return false;
  if (a.address.octets[0] == 169 && a.address.octets[1] == 254) return false;
  return true;
}

}  // namespace

Ipv4Addr netmask_of_prefix(unsigned prefix_len) {
  if (prefix_len == 0) return {};
  if (prefix_len > 32) prefix_len = 32;
  return Ipv4Addr::from_u32(~std::uint32_t{0} << (32 - prefix_len));
}

std::vector<NetInterface> list_ipv4_interfaces(platform::NetlinkReader& netlink) {
  auto addresses = netlink.ipv4_addresses();
  if (!addresses) return {};
  std::vector<NetInterface> rows;
  for (const auto& a : *addresses) {
    if (!listed(a)) continue;
    rows.push_back({lossy_utf8(a.device), a.address, netmask_of_prefix(a.prefix_len), true});
  }
  // std::string compares as unsigned bytes, so this is the UTF-8 byte order.
  std::stable_sort(rows.begin(), rows.end(), [](const NetInterface& x, const NetInterface& y) {
    if (x.name != y.name) return x.name < y.name;
    return x.ipv4 < y.ipv4;
  });
  return rows;
}

std::vector<NetInterface> list_ipv4_interfaces() {
  platform::SystemNetlinkReader netlink;
  return list_ipv4_interfaces(netlink);
}

}  // namespace zantry
