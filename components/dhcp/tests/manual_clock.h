// A clock that stands still until the test moves it, for the seams that take the clock as
// a function (DhcpServer::Clock and its kind). One per test binary: a test that uses it
// starts with reset().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "components/dhcp/lease_table.h"

namespace zantry::testing {

struct ManualClock {
  static LeaseInstant now() {
    // An hour in, so that a second ago is a time too.
    return LeaseInstant{} + std::chrono::hours(1) + std::chrono::nanoseconds(offset_ns.load());
  }
  static void advance(std::chrono::nanoseconds by) { offset_ns.fetch_add(by.count()); }
  static void reset() { offset_ns.store(0); }

  static inline std::atomic<std::int64_t> offset_ns{0};
};

}  // namespace zantry::testing
