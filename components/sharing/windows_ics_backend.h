// The Windows backend of internet sharing: Internet Connection Sharing driven by the
// embedded PowerShell scripts, each run in a child powershell.exe.
//
// No state of its own; every call runs PowerShell synchronously on the caller's thread
// (no time limit). The process runner and the program are injected, so tests can run
// a fake powershell.exe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "components/sharing/share_backend.h"
#include "platform/process.h"

namespace zantry {

enum class IcsRunMode { Apply, Restore };

class WindowsIcsBackend final : public ShareBackend {
 public:
  explicit WindowsIcsBackend(platform::ProcessRunner& runner, std::string program = "powershell.exe")
      : runner_(runner), program_(std::move(program)) {}

  // Runs the enable script and checks the restore record it prints; an unusable record
  // makes it run the emergency disable before it reports ApplyFailed.
  [[nodiscard]] std::expected<ShareSnapshot, SharingError> enable_ics(const ShareConfig& config) override;
  // Feeds the held restore record to the restore script.
  [[nodiscard]] std::expected<void, SharingError> restore_ics(const ShareSnapshot& snapshot) override;
  std::expected<std::optional<NatSnapshot>, SharingError> enable_nat(const ShareConfig&) override {
    return std::optional<NatSnapshot>{};
  }
  [[nodiscard]] std::expected<void, SharingError> disable_nat(const NatSnapshot&) override { return {}; }

  // Standard output (lossy UTF-8, untrimmed) of a run that exited 0; otherwise the error
  // the mode and the privilege words choose.
  [[nodiscard]] std::expected<std::string, SharingError> run_ics_powershell(const std::string& script,
                                                                            IcsRunMode mode);

 private:
  platform::ProcessRunner& runner_;
  std::string program_;
};

}  // namespace zantry
