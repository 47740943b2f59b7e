// Bodies nothing may leave: a thread's, a callback's, a queued job's. catch_and_log runs
// one, and whatever it throws becomes one line on standard error, "{what failed}: {why}"
// (the exception's text, else "unknown failure"); the caller goes on. Safe on any thread:
// each line is written by one call.
#pragma once

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

namespace zantry {

inline void log_failure(std::string_view what_failed, std::string_view why) noexcept {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what_failed.size()), what_failed.data(),
               static_cast<int>(why.size()), why.data());
}

// True when the body returned, false when it threw (and the line was written).
template <typename Body>
bool catch_and_log(std::string_view what_failed, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& e) {
    log_failure(what_failed, e.what());
  } catch (...) {
    log_failure(what_failed, "unknown failure");
  }
  return false;
}

}  // namespace zantry
