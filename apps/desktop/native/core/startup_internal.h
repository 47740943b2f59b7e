// Start-up's own steps, reached from outside only by the tests; threads as in startup.h.
#pragma once

#include <memory>
#include <vector>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "common/pool_config.h"
#include "components/failsafe/net_interface.h"

namespace zantry {

// The pool of a fresh start: the default pool on the first interface with an IPv4
// address (its name untrimmed, its address as the server's), else the default pool.
[[nodiscard]] PoolConfig startup_pool(const std::vector<NetInterface>& interfaces);

// One refresh of the interface list and the default-route interface: both read with no
// lock held, then swapped in under `inner`, whatever they are. Compares and triggers
// nothing.
void interface_watcher_tick(AppState& state, const CoreSeams& seams);

// The watcher's body: a tick at once (it waits for the first check's lock), then one
// every period, for ever.
[[noreturn]] void interface_watcher_loop(std::shared_ptr<AppState> state,
                                         std::shared_ptr<const CoreSeams> seams);

}  // namespace zantry
