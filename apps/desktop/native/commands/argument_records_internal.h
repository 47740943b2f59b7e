// Not for callers outside commands/: the pool argument's keys, for the tests that check
// every key of the pool makes its round trips.
#pragma once

#include <string_view>
#include <vector>

namespace zantry {

// The keys of PoolConfigDto in declaration order (the array form's order), from the
// table the record is read and written by.
std::vector<std::string_view> pool_config_dto_keys();

}  // namespace zantry
