// What only the DHCP commands' tests reach; threads as in dhcp_commands.h.
#pragma once

#include "apps/desktop/native/core/app_state.h"

namespace zantry {

// Returns once no re-check of a block runs. Takes `inner`, so the caller must not hold it.
void wait_until_block_recheck_ended(AppState& state);

}  // namespace zantry
