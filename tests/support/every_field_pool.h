// The golden pool (tests/contract/pool_config.json) as a value: valid, and each field
// differs from the default pool's and from an empty value, so a reader or writer that
// loses a field shows. The commands' golden tests hold it to the page's keys, so a new
// pool field reaches it; the profiles suite round-trips it through the profiles file.
#pragma once

#include "common/pool_config.h"

namespace zantry::testing {

inline PoolConfig fixture_every_field_pool() {
  return PoolConfig{.interface_name = "eth1",
                    .server_ip = {10, 42, 0, 1},
                    .subnet_mask = {255, 255, 0, 0},
                    .gateway = Ipv4Addr{10, 42, 0, 254},
                    .dns = {{10, 42, 0, 53}, {9, 9, 9, 9}},
                    .range_start = {10, 42, 0, 100},
                    .range_end = {10, 42, 0, 200},
                    .lease_time_secs = 7200};
}

}  // namespace zantry::testing
