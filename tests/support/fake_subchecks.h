// The stand-in for the fail-safe sub-checks: scripted verdicts; records which sub-checks
// ran, in order ("route NAME", "os NAME", "probe NAME"), and the time-out the probe was
// given. Without `carrier` the probe is Skipped for no carrier, as the real one is. Used
// by one thread at a time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "components/failsafe/failsafe_check.h"

namespace zantry::testing {

class FakeSubchecks final : public FailsafeSubchecks {
 public:
  RouteStatus route = RouteStatus::Absent;
  bool os_hint = false;
  ProbeOutcome probe_outcome = ProbeOutcome::NoForeignServer;
  ProbeSkip probe_skip;  // with a Skipped probe_outcome
  bool carrier = true;
  std::vector<std::string> calls;
  std::chrono::nanoseconds probe_timeout{};

  RouteStatus default_route(std::string_view name, Ipv4Addr) override {
    calls.push_back("route " + std::string(name));
    return route;
  }
  bool os_dhcp_hint(std::string_view name, Ipv4Addr) override {
    calls.push_back("os " + std::string(name));
    return os_hint;
  }
  ProbeResult probe(std::string_view name, Ipv4Addr, std::chrono::nanoseconds timeout) override {
    calls.push_back("probe " + std::string(name));
    probe_timeout = timeout;
    if (!carrier) return {ProbeOutcome::Skipped, {.no_carrier = true, .cause = {}}};
    return {probe_outcome, probe_outcome == ProbeOutcome::Skipped ? probe_skip : ProbeSkip{}};
  }
};

}  // namespace zantry::testing
