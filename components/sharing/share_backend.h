// The platform side of internet sharing: what an apply returns, the errors every
// operation can give, and the four operations a backend provides. Backends run on the
// caller's thread and block it while the platform works.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "components/sharing/ics_restore.h"
#include "components/sharing/share_config.h"

namespace zantry {

struct SharingError {
  enum class Kind { InvalidConfig, Unsupported, ApplyFailed, TeardownFailed, InsufficientPrivileges };
  Kind kind = Kind::ApplyFailed;
  ShareConfigError config;  // InvalidConfig
  std::string text;         // every other kind

  static SharingError invalid_config(ShareConfigError e) { return {Kind::InvalidConfig, std::move(e), {}}; }
  static SharingError of(Kind kind, std::string text) { return {kind, {}, std::move(text)}; }

  friend bool operator==(const SharingError&, const SharingError&) = default;
};

// The user-facing text, e.g. "NAT apply failed: Windows ICS PowerShell failed: …".
std::string message(const SharingError& error);

// What an applied share needs for its undo: the trimmed texts that were applied and,
// from the Windows backend, its restore record.
struct ShareSnapshot {
  std::string uplink;
  std::string downlink;
  std::string lan_cidr;
  std::optional<WindowsIcsRestore> windows_ics;

  friend bool operator==(const ShareSnapshot&, const ShareSnapshot&) = default;
};

// Opaque undo data of a NAT apply. No backend of this system makes one.
struct NatSnapshot {
  std::string text;
  std::string platform_data;
};

enum class SharePlatform { MacOs, Windows, Unsupported };

class ShareBackend {
 public:
  virtual ~ShareBackend() = default;
  [[nodiscard]] virtual std::expected<ShareSnapshot, SharingError> enable_ics(const ShareConfig& config) = 0;
  virtual std::expected<void, SharingError> restore_ics(const ShareSnapshot& snapshot) = 0;
  [[nodiscard]] virtual std::expected<std::optional<NatSnapshot>, SharingError> enable_nat(
      const ShareConfig& config) = 0;
  virtual std::expected<void, SharingError> disable_nat(const NatSnapshot& snapshot) = 0;
};

}  // namespace zantry
