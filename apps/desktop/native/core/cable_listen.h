// The one shape of every job that listens on the cable off the lock: a poll's short
// check, a block's re-check, and each probe of the serving watch. The listening runs
// with `inner` let go, so commands, the watcher and the status page go on meanwhile (a
// probe listens for seconds); then, `inner` held again, the job asks whether what it
// heard is still current, and stores it or acts on it only then. What is current is the
// job's own question (upkeep.h and serving_watch.cc say it, each in one place).
//
// The checks whose outcome whoever locks next must see listen holding `inner` instead,
// so nothing can change meanwhile and there is nothing to ask: the first check at
// start-up (startup.h), Start's check and a command's own (refresh_failsafe).
#pragma once

#include <chrono>
#include <type_traits>
#include <utility>

#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"

namespace zantry {

// What a listening heard, and the wall clock right after it.
template <typename Finding>
struct Heard {
  Finding finding;
  std::chrono::system_clock::time_point at;
};

// Runs `listen()` (the caller holds no lock of the core), reads seams.wall_clock, takes
// `inner`, and hands `act(AppStateInner&, Heard<...>&&)` what was heard only when
// `still_current(const AppStateInner&)` holds; otherwise it is dropped. Gives `inner`,
// held. What `listen` or `act` throws goes on to the caller, with `inner` not held.
template <typename Listen, typename StillCurrent, typename Act>
[[nodiscard]] Guarded<AppStateInner>::Lock listen_on_cable(Guarded<AppStateInner>& inner,
                                                           const CoreSeams& seams, Listen&& listen,
                                                           StillCurrent&& still_current, Act&& act) {
  using Finding = std::remove_cvref_t<std::invoke_result_t<Listen&>>;
  Heard<Finding> heard{listen(), {}};
  heard.at = seams.wall_clock();
  auto held = inner.lock();
  if (still_current(std::as_const(*held))) act(*held, std::move(heard));
  return held;
}

}  // namespace zantry
