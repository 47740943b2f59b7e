/*
 * Gives each pool error its text, and checks a pool in a fixed order, returning only the first
 * failure.
 */
#include "common/pool_config.h"

#include "common/text.h"

namespace zantry {

std::string_view message(PoolError e) {
  switch (e) {
    case PoolError::InterfaceRequired:
      return "interface name is required";
    case PoolError::InvalidRange:
      return "invalid address pool range";
    case PoolError::NotSame24:
      return "pool addresses must be in the same /24 for this MVP slice";
    case PoolError::ServerInRange:
      return "server IP must not fall inside the assignable pool range";
  }
  return "invalid pool";
}

std::optional<PoolError> PoolConfig::validate() const {
  if (trim_unicode(interface_name).empty()) return PoolError::InterfaceRequired;
  if (range_start > range_end) return PoolError::InvalidRange;
  if ((range_start.to_u32() >> 8) != (range_end.to_u32() >> 8)) return PoolError::NotSame24;
  // Both ends are inclusive, so a server at range_start is refused.
  if (range_start <= server_ip && server_ip <= range_end) return PoolError::ServerInRange;
  return std::nullopt;
}

}  // namespace zantry
