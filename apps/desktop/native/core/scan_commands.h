// The LAN scan command. The scan itself (up to a few seconds of probes and lookups)
// runs on the calling task-pool thread with no lock held; only storing its result, the
// fail-safe refresh and the snapshot take `inner`. Overlapping scans both run; the one
// that ends last leaves its result.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/core/app_state.h"
#include "apps/desktop/native/core/seams.h"
#include "components/scan/scan_options.h"

namespace zantry {

// The one set of scan settings every scan uses; the scan benchmark measures with them.
[[nodiscard]] ScanOptions command_scan_options();

// "invalid ipv4: {}" / "invalid netmask: {}" with the text as received, before any scan;
// a failed job answers task_panic_text of `task_id`. Either way nothing changes. The
// interface name is stored exactly as received.
[[nodiscard]] std::expected<AppSnapshot, std::string> refresh_scan(AppState& state, const CoreSeams& seams,
                                                                   std::uint64_t task_id,
                                                                   const std::string& interface_name,
                                                                   const std::string& ipv4,
                                                                   const std::string& netmask);

}  // namespace zantry
