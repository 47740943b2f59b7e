// The one place that chooses the sharing backend for the platform the program is built
// for. Windows gets Internet Connection Sharing; every other system (Linux here) gets
// the "unsupported" platform: the manager starts Unsupported and stays so.
#pragma once

#include <memory>
#include <string>

#include "components/sharing/share_backend.h"
#include "components/sharing/share_manager.h"

namespace zantry {

SharePlatform current_share_platform();

// The share manager of a fresh start: Off (Unsupported where the platform cannot
// share), the empty configuration, nothing held, no last error.
ShareManager new_share_manager();

// A backend for a system that cannot share: enabling sharing fails with the
// Unsupported kind; NAT operations do nothing, so the DHCP server is not held back
// by them.
class UnsupportedShareBackend final : public ShareBackend {
 public:
  explicit UnsupportedShareBackend(std::string reason) : reason_(std::move(reason)) {}
  [[nodiscard]] std::expected<ShareSnapshot, SharingError> enable_ics(const ShareConfig&) override;
  std::expected<void, SharingError> restore_ics(const ShareSnapshot&) override;
  [[nodiscard]] std::expected<std::optional<NatSnapshot>, SharingError> enable_nat(
      const ShareConfig&) override;
  std::expected<void, SharingError> disable_nat(const NatSnapshot&) override;

 private:
  std::string reason_;
};

}  // namespace zantry
