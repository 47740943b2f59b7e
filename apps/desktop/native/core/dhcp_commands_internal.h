// What only the DHCP commands' tests reach; threads as in dhcp_commands.h.
#pragma once

#include <chrono>

#include "apps/desktop/native/core/app_state.h"

namespace zantry {

// Returns true once no re-check of a block runs, false when one still runs after
// `limit`. Takes `inner`, so the caller must not hold it.
[[nodiscard]] bool wait_until_block_recheck_ended(AppState& state,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace zantry
