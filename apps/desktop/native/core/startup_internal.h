// The interface watcher's tick, reached from outside only by the tests; threads as in startup.h.
#pragma once

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

// One refresh of the interface list and the default-route interface: both read with no
// lock held, then swapped in under `inner`, whatever they are. Compares and triggers
// nothing.
void interface_watcher_tick(AppState& state, const CoreSeams& seams);

}  // namespace zantry
