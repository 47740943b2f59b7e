// Linux: internet sharing is Windows Internet Connection Sharing only, so this build
// has the unsupported platform. The Windows backend is still built and tested.
#include "components/sharing/share_platform.h"

namespace zantry {
namespace {

constexpr const char* kReason = "linux";

}  // namespace

SharePlatform current_share_platform() { return SharePlatform::Unsupported; }

ShareManager new_share_manager() {
  return ShareManager(std::make_unique<UnsupportedShareBackend>(kReason), SharePlatform::Unsupported,
                      kReason);
}

std::expected<ShareSnapshot, SharingError> UnsupportedShareBackend::enable_ics(const ShareConfig&) {
  return std::unexpected(SharingError::of(SharingError::Kind::Unsupported, reason_));
}

std::expected<void, SharingError> UnsupportedShareBackend::restore_ics(const ShareSnapshot&) {
  return std::unexpected(SharingError::of(SharingError::Kind::Unsupported, reason_));
}

std::expected<std::optional<NatSnapshot>, SharingError> UnsupportedShareBackend::enable_nat(
    const ShareConfig&) {
  return std::optional<NatSnapshot>{};
}

std::expected<void, SharingError> UnsupportedShareBackend::disable_nat(const NatSnapshot&) { return {}; }

}  // namespace zantry
