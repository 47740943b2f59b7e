// Start-up of the application core: the state built from the defaults and the machine's
// interfaces, the first fail-safe check, and the interface watcher. The program's main
// and the tests call the same function; the window and the command bridge come after.
//
// start_app runs on the calling thread and blocks it for the first check (with the
// probe, up to kFailsafeProbeTimeout beyond the route and OS checks). The watcher it leaves running
// keeps a reference to the state and to the seams for ever.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

// Builds the state: the start-up pool (a server refusal of it is ignored: the server
// keeps its default pool until the next change or start), the saved profiles (any
// error: a store in memory, the file untouched), the share manager following the pool,
// the first fail-safe check; then starts the watcher thread and releases it. The only
// failure is a watcher thread that cannot start: "failed to spawn thread".
[[nodiscard]] std::expected<std::shared_ptr<AppState>, std::string> start_app(const CoreSeams& seams);

}  // namespace zantry
