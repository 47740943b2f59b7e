// Bodies nothing may leave: a thread's, a callback's, a queued job's. catch_and_log runs
// one, and whatever it throws becomes one line, "{what failed}: {why}" (the exception's
// text, else "unknown failure"), on standard error or given to the sink; the caller goes
// on. Safe on any thread: each line is written by one call.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace zantry {

inline void log_failure(std::string_view what_failed, std::string_view why) noexcept {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what_failed.size()), what_failed.data(),
               static_cast<int>(why.size()), why.data());
}

namespace catch_and_log_detail {

// report(why) for whatever the body throws; true when the body returned.
template <typename Body, typename Report>
bool run(Body&& body, Report&& report) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown failure");
  }
  return false;
}

}  // namespace catch_and_log_detail

// True when the body returned, false when it threw (and the line was written).
template <typename Body>
bool catch_and_log(std::string_view what_failed, Body&& body) noexcept {
  return catch_and_log_detail::run(std::forward<Body>(body),
                                   [what_failed](std::string_view why) { log_failure(what_failed, why); });
}

// The same, the line (without its newline) given to sink(std::string_view) instead.
template <typename Body, typename Sink>
bool catch_and_log(std::string_view what_failed, Body&& body, Sink&& sink) noexcept {
  return catch_and_log_detail::run(std::forward<Body>(body), [what_failed, &sink](std::string_view why) {
    std::string line;
    line.reserve(what_failed.size() + 2 + why.size());
    line.append(what_failed).append(": ").append(why);
    sink(std::string_view(line));
  });
}

}  // namespace zantry
