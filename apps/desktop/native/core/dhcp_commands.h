// The bodies of the commands that start, stop, watch and exercise the DHCP server.
// Each locks `inner` itself for its whole run, except poll_status, which lets go of it
// around its check. Called on the command thread, one at a time; poll_status may leave
// a re-check running on a thread of its own.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/commands/argument_records.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

// Clears server_error, hands the pool to the server, checks the network (with the
// probe, for kServingProbeTimeout unless a foreign server answers sooner), then NAT, the server and ICS in
// that order, then the server's watch of the cable (serving_watch.h), which keeps `state`. The first failure
// is the answer and leaves nothing of the start running (the fail-safe outcome stays stored). A probe that
// was Skipped refuses too: "No cable on {interface}: …" without carrier, else "The check could not listen on
// {interface} ({cause}), so DHCP was not started.", and when the cause is a lack of rights, how to get
// them ("…: run as root, or give zantry its capabilities: setcap …", also on standard error).
[[nodiscard]] std::expected<AppSnapshot, std::string> start_dhcp(const std::shared_ptr<AppState>& state,
                                                                 const CoreSeams& seams);

// Sharing torn down, the server stopped; no check, server_error untouched.
AppSnapshot stop_dhcp(AppState& state);

// Notices a dead server, checks the network afresh (probing while stopped).
AppSnapshot get_snapshot(AppState& state, const CoreSeams& seams);

// Notices a dead server and answers the state as it then stands. While stopped and not
// simulating it checks route and OS hint without the lock, never probing, and keeps the
// outcome only if still current (listen_on_cable, poll_check_still_current). While a
// block that the probe is remembered for the pool's interface, it checks nothing itself:
// it starts the block's re-check, a whole check with the probe for kServingProbeTimeout,
// on a thread of its own (one at a time: none while inner.block_recheck_running), which
// keeps its outcome unless a check of its standing was stored meanwhile
// (recheck_still_current), so the block clears once that server has gone, however many
// shorter checks the window makes. The thread keeps `state` and a copy of `seams`; it
// clears inner.block_recheck_running when it ends, whatever the check came to.
PollStatus poll_status(const std::shared_ptr<AppState>& state, const CoreSeams& seams);

// Whether a block that the probe found stands for the pool's interface (the server
// stopped, no simulation); then it also starts that block's re-check unless one runs.
// The caller answers from the stored state, since no shorter probe could clear the block
// and a check stored meanwhile would void the re-check's outcome. False: nothing is
// started. `inner` is the caller's lock on `state`.
bool probe_block_stands(const std::shared_ptr<AppState>& state, const CoreSeams& seams, AppStateInner& inner);

// A check that blocks while the server runs stops it and sharing (no server_error).
AppSnapshot set_simulate_safe_network(AppState& state, const CoreSeams& seams, bool safe);

// Whether the server runs, asked without waiting: nothing while `inner` is held or waited
// for (a check may hold it for seconds). For the window's notice over a dead page, which
// is drawn on the GTK thread.
std::optional<bool> dhcp_running_now(AppState& state);

// "invalid MAC" for a hardware address that does not read; else the server's text.
[[nodiscard]] std::expected<AppSnapshot, std::string> simulate_assign(AppState& state,
                                                                      const AssignRequest& req);

}  // namespace zantry
