/*
 * Judges each host live or dead by trying a fixed list of ports through a connect seam. The probes
 * of many hosts are spread over the worker pool, and only the addresses judged live are kept.
 */
#include "components/scan/tcp_liveness.h"

#include "components/scan/tcp_liveness_internal.h"
#include "components/scan/worker_pool.h"

namespace zantry {

bool tcp_alive(Ipv4Addr address, std::chrono::milliseconds connect_timeout, const ConnectFn& connect) {
  // A host that never answers costs five connect time-outs, one per port, before it counts as
  // dead.
  for (std::uint16_t port : kLivenessPorts) {
    switch (connect(address, port, connect_timeout)) {
      case platform::ConnectOutcome::kConnected:
      case platform::ConnectOutcome::kRefused:  // a reset is an answer too
        return true;
      case platform::ConnectOutcome::kFailed:
        break;
    }
  }
  return false;
}

std::expected<std::set<Ipv4Addr>, std::string> probe_hosts_tcp(std::span<const Ipv4Addr> addresses,
                                                               const ProbeOptions& options,
                                                               const ConnectFn& connect,
                                                               const ThreadLauncher& launcher) {
  const auto timeout = options.connect_timeout;
  // The job copies the connect function and the time-out, so it relies on neither the caller's
  // options nor its ConnectFn reference.
  auto job = [connect, timeout](Ipv4Addr a) {
    return tcp_alive(a, timeout, connect) ? JobOutcome<bool>::of(true) : JobOutcome<bool>::nothing();
  };
  auto live = run_worker_pool<bool>(addresses, options.max_hosts, options.workers, job, launcher);
  if (!live) return std::unexpected(live.error());
  std::set<Ipv4Addr> out;
  for (const auto& [a, _] : *live) out.insert(a);
  return out;
}

}  // namespace zantry
