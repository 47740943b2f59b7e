// One host of a LAN scan result and of the merged device list.
#pragma once

#include <optional>
#include <string>

#include "common/ipv4.h"
#include "common/mac_addr.h"

namespace zantry {

struct ScanHost {
  std::optional<std::string> hostname;
  std::optional<std::string> manufacturer;  // card maker; filled only by merge_devices
  Ipv4Addr ip;
  std::optional<MacAddr> mac;
  std::optional<bool> reachable;

  friend bool operator==(const ScanHost&, const ScanHost&) = default;
};

}  // namespace zantry
