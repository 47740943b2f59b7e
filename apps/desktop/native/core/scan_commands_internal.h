// The scan command's job and its settings, reached from outside only by the tests.
#pragma once

#include <expected>
#include <unordered_map>
#include <vector>

#include "apps/desktop/native/core/seams.h"
#include "apps/desktop/native/core/task_job.h"
#include "common/ipv4.h"
#include "components/scan/scan_host.h"

namespace zantry {

struct ScanResult {
  std::vector<ScanHost> hosts;
  std::unordered_map<Ipv4Addr, bool> icmp;  // the scan sends no pings: always empty
};

// One scan with the fixed settings. A pool thread that cannot start ends the job
// abnormally, as does anything the scan throws.
[[nodiscard]] std::expected<ScanResult, TaskPanic> run_scan_job(const CoreSeams& seams, Ipv4Addr address,
                                                                Ipv4Addr netmask);

}  // namespace zantry
