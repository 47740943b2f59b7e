// Readable verdicts in test failure messages.
#pragma once

#include <ostream>

#include "components/failsafe/failsafe_check.h"

namespace zantry {

// PrintTo lets gtest print names instead of numbers. kNames is indexed by the enum's value, so its
// order must match the enum's declaration order.
inline void PrintTo(RouteStatus s, std::ostream* os) {
  constexpr const char* kNames[] = {"Present", "Absent", "Unknown"};
  *os << kNames[static_cast<int>(s)];
}

inline void PrintTo(ProbeOutcome p, std::ostream* os) {
  constexpr const char* kNames[] = {"ForeignServer", "NoForeignServer", "Disabled", "Skipped"};
  *os << kNames[static_cast<int>(p)];
}

// Fields print in the order tests list them in FailsafeReport brace initialisers, which makes a
// failing comparison easy to map back to the expected value.
inline void PrintTo(const FailsafeReport& r, std::ostream* os) {
  *os << "{foreign_dhcp_server " << r.foreign_dhcp_server << ", default_route_risk " << r.default_route_risk
      << ", os_dhcp_hint " << r.os_dhcp_hint << ", ";
  PrintTo(r.route, os);
  *os << ", ";
  PrintTo(r.probe, os);
  *os << ", no_carrier " << r.probe_skip.no_carrier << ", cause \"" << r.probe_skip.cause << "\"}";
}

// The outcome comes first, then the skip details, which matter only when the outcome is Skipped.
inline void PrintTo(const ProbeResult& r, std::ostream* os) {
  PrintTo(r.outcome, os);
  *os << " {no_carrier " << r.skip.no_carrier << ", cause \"" << r.skip.cause << "\"}";
}

}  // namespace zantry
