// The mapping's own steps and labels, reached from outside only by the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/native/commands/answer_records.h"
#include "components/scan/scan_host.h"
#include "components/sharing/share_backend.h"
#include "components/sharing/share_manager.h"

namespace zantry {

// "idle" (Off), "armed", "active", "error", "unsupported".
[[nodiscard]] std::string_view share_state_label(ShareState::Kind kind);
// "macOS", "Windows", "unsupported".
[[nodiscard]] std::string_view platform_label(SharePlatform platform);

// The host name trimmed of Unicode White_Space if not blank, else the card maker
// trimmed if not blank, else the last three octets of the hardware address ("DD:EE:FF"),
// else none.
[[nodiscard]] std::optional<std::string> identification(const ScanHost& host);

// A row whose reachableIcmp is none.
[[nodiscard]] ScanHostDto scan_host_to_dto(const ScanHost& host);

}  // namespace zantry
