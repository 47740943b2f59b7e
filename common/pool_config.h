// The DHCP pool as plain values, its default and its validation rule.
// A pool is always handled as a whole value and copied freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ipv4.h"

namespace zantry {

enum class PoolError {
  InterfaceRequired,
  InvalidRange,
  NotSame24,
  ServerInRange,
};

// The user-facing text of a pool error, with no prefix.
std::string_view message(PoolError e);

struct PoolConfig {
  std::string interface_name;
  Ipv4Addr server_ip{192, 168, 99, 1};
  Ipv4Addr subnet_mask{255, 255, 255, 0};
  std::optional<Ipv4Addr> gateway = Ipv4Addr{192, 168, 99, 1};
  std::vector<Ipv4Addr> dns{Ipv4Addr{192, 168, 99, 1}};
  Ipv4Addr range_start{192, 168, 99, 10};
  Ipv4Addr range_end{192, 168, 99, 50};
  std::uint32_t lease_time_secs = 3600;

  // The default pool; it does not validate, as its interface name is empty.
  static PoolConfig default_pool() { return PoolConfig{}; }

  // The first failing check, in order: blank interface name, inverted range,
  // range ends in different /24s, server address inside the range.
  std::optional<PoolError> validate() const;

  // server_ip OR NOT subnet_mask: where replies to clients without an address go.
  Ipv4Addr broadcast_address() const {
    return Ipv4Addr::from_u32(server_ip.to_u32() | ~subnet_mask.to_u32());
  }

  friend bool operator==(const PoolConfig&, const PoolConfig&) = default;
};

}  // namespace zantry
