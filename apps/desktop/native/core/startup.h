// Start-up of the application core: the state built from the defaults and the machine's
// interfaces, the first fail-safe check, and the interface watcher. The program's main
// and the tests call the same function; the window and the command bridge come after.
//
// start_app runs on the calling thread and blocks it for the first check (with the
// probe, up to 0.8 s beyond the route and OS checks). The watcher it leaves running
// keeps a reference to the state and to the seams for ever.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

// The pool of a fresh start: the default pool on the first interface with an IPv4
// address (its name untrimmed, its address as the server's), else the default pool.
PoolConfig startup_pool(const std::vector<NetInterface>& interfaces);

// Builds the state: the start-up pool (a server refusal of it is ignored: the server
// keeps its default pool until the next change or start), the saved profiles (any
// error: a store in memory, the file untouched), the share manager following the pool,
// the first fail-safe check; then starts the watcher thread and releases it. The only
// failure is a watcher thread that cannot start: "failed to spawn thread".
std::expected<std::shared_ptr<AppState>, std::string> start_app(const CoreSeams& seams);

// One refresh of the interface list and the default-route interface: both read with no
// lock held, then swapped in under `inner`, whatever they are. Compares and triggers
// nothing.
void interface_watcher_tick(AppState& state, const CoreSeams& seams);

// The watcher's body: a tick at once, then one every period, for ever.
[[noreturn]] void interface_watcher_loop(std::shared_ptr<AppState> state, CoreSeams seams);

}  // namespace zantry
