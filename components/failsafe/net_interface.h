// The one enumeration of the machine's IPv4 addresses, one row per address.
//
// Rows are plain values. list_ipv4_interfaces keeps no state and may be called from any
// thread; each call reads the kernel afresh.
#pragma once

#include <string>
#include <vector>

#include "common/ipv4.h"
#include "platform/netlink.h"

namespace zantry {

struct NetInterface {
  std::string name;  // the kernel device name, decoded lossily to UTF-8
  Ipv4Addr ipv4;
  Ipv4Addr netmask;
  bool has_ipv4 = false;

  friend bool operator==(const NetInterface&, const NetInterface&) = default;
};

// Every usable IPv4 address outside 127.0.0.0/8 and 169.254.0.0/16, sorted by name
// (byte by byte) and then by address. Usable means neither tentative, failed duplicate
// detection nor deprecated (preferred lifetime over). A failed enumeration gives an
// empty list: the callers treat it as a machine without usable interfaces.
std::vector<NetInterface> list_ipv4_interfaces();
std::vector<NetInterface> list_ipv4_interfaces(platform::NetlinkReader& netlink);

}  // namespace zantry
