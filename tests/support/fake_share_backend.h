// The stand-in for ShareBackend: each operation fails with the next error of its queue
// and succeeds when the queue is empty; every call is logged by name. An ICS apply gives
// back what it was asked to apply with an empty restore record, a NAT apply gives
// `nat_to_return`. Called by one thread at a time, like any backend.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/sharing/share_backend.h"

namespace zantry::testing {

class FakeShareBackend final : public ShareBackend {
 public:
  std::deque<SharingError> enable_ics_failures, restore_failures, enable_nat_failures, disable_nat_failures;
  std::optional<NatSnapshot> nat_to_return;
  std::vector<std::string> calls;
  std::vector<ShareSnapshot> restored;
  // Asked first on every call, with its name; an error it gives is the answer. For a
  // script kept outside the backend: the manager owns the backend and may end first.
  std::function<std::optional<SharingError>(std::string_view call)> on_call;

  std::expected<ShareSnapshot, SharingError> enable_ics(const ShareConfig& c) override {
    if (auto e = failure("enable_ics", enable_ics_failures)) return std::unexpected(*e);
    return ShareSnapshot{c.uplink, c.downlink, c.lan_cidr, WindowsIcsRestore{}};
  }
  std::expected<void, SharingError> restore_ics(const ShareSnapshot& s) override {
    restored.push_back(s);
    if (auto e = failure("restore_ics", restore_failures)) return std::unexpected(*e);
    return {};
  }
  std::expected<std::optional<NatSnapshot>, SharingError> enable_nat(const ShareConfig&) override {
    if (auto e = failure("enable_nat", enable_nat_failures)) return std::unexpected(*e);
    return nat_to_return;
  }
  std::expected<void, SharingError> disable_nat(const NatSnapshot&) override {
    if (auto e = failure("disable_nat", disable_nat_failures)) return std::unexpected(*e);
    return {};
  }

 private:
  std::optional<SharingError> failure(const char* call, std::deque<SharingError>& queue) {
    calls.push_back(call);
    if (on_call) {
      if (auto e = on_call(call)) return e;
    }
    if (queue.empty()) return std::nullopt;
    SharingError e = queue.front();
    queue.pop_front();
    return e;
  }
};

}  // namespace zantry::testing
