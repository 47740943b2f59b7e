/*
 * Wraps the scan seam in a task job and folds both of its failures into one TaskPanic: a job that
 * ended abnormally and a scan that reported an error. This leaves refresh_scan a single failure to
 * answer before it ever locks `inner`.
 */
#include "apps/desktop/native/core/scan_commands.h"

#include <unordered_map>
#include <vector>

#include "apps/desktop/native/core/pool_commands.h"
#include "apps/desktop/native/core/task_job.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/ipv4.h"
#include "components/scan/scan_host.h"

namespace zantry {

using namespace std::chrono_literals;

ScanOptions command_scan_options() {
  // Each lookup kind runs on 16 workers for at most 64 names, with 300 ms per lookup. The TCP
  // probe covers up to 254 hosts, the size of a /24, on 32 workers.
  return ScanOptions{
      .reverse_dns = LookupOptions{.workers = 16, .max_lookups = 64, .timeout = 300ms},
      .mdns = LookupOptions{.workers = 16, .max_lookups = 64, .timeout = 300ms},
      .tcp = ProbeOptions{.workers = 32, .max_hosts = 254, .connect_timeout = 200ms},
      .reread_arp = true,
  };
}

namespace {

struct ScanResult {
  std::vector<ScanHost> hosts;
  std::unordered_map<Ipv4Addr, bool> icmp;  // the scan sends no pings: always empty
};

// One scan with the fixed settings. A pool thread that cannot start ends the job
// abnormally, as does anything the scan throws.
std::expected<ScanResult, TaskPanic> run_scan_job(const CoreSeams& seams, Ipv4Addr address,
                                                  Ipv4Addr netmask) {
  auto ran = run_task_job([&] { return seams.scan(address, netmask, command_scan_options()); });
  if (!ran) return std::unexpected(ran.error());
  // The scan's own error text becomes the panic, so it reaches task_panic_text the same way as a
  // job that threw.
  if (!*ran) return std::unexpected(TaskPanic{ran->error()});
  // The hosts are moved out of the nested result; the ping map is left empty.
  return ScanResult{std::move(**ran), {}};
}

}  // namespace

std::expected<AppSnapshot, std::string> refresh_scan(AppState& state, const CoreSeams& seams,
                                                     std::uint64_t task_id, const std::string& interface_name,
                                                     const std::string& ipv4, const std::string& netmask) {
  auto address = read_address("ipv4", ipv4);
  if (!address) return std::unexpected(address.error());
  auto mask = read_address("netmask", netmask);
  if (!mask) return std::unexpected(mask.error());

  auto result = run_scan_job(seams, *address, *mask);
  if (!result) return std::unexpected(task_panic_text(task_id, result.error()));

  auto inner = state.inner.lock();
  store_scan_results(*inner, interface_name, std::move(result->hosts), std::move(result->icmp));
  refresh_failsafe(*inner, seams);
  return build_snapshot(*inner);
}

}  // namespace zantry
