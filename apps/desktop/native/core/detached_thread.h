// The one way the core starts a thread of its own: detached (the state lives for ever,
// so nothing joins it), for a body that runs to its end or for ever: the first check,
// the interface watcher, a block's re-check, the serving watch. Callable from any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "apps/desktop/native/core/seams.h"
#include "common/catch_and_log.h"

namespace zantry {

// What every failure to start one of these threads says.
inline constexpr std::string_view kThreadSpawnFailed = "failed to spawn thread";

// Starts `body(seams)` on a detached thread, with a copy of `seams` that lives as long as
// the thread. Nothing the body throws leaves it: one line on standard error, "{what
// failed}: {why}". The only failure is a thread that cannot start, or no memory for the
// copy: kThreadSpawnFailed, and the body never runs.
template <typename Body>
[[nodiscard]] std::expected<void, std::string> start_detached(std::string_view what_failed,
                                                              const CoreSeams& seams, Body body) {
  try {
    std::thread([what = std::string(what_failed), kept = std::make_shared<const CoreSeams>(seams),
                 body = std::move(body)]() mutable {
      catch_and_log(what, [&] { body(*kept); });
    }).detach();
  } catch (...) {
    return std::unexpected(std::string(kThreadSpawnFailed));
  }
  return {};
}

}  // namespace zantry
