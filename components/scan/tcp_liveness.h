// TCP liveness: a host is live when one of a few well-known ports completes or refuses
// a connection. The probes of one scan run on the worker pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <set>
#include <span>
#include <string>

#include "common/ipv4.h"
#include "components/scan/scan_options.h"
#include "components/scan/thread_launcher.h"
#include "platform/tcp_connect.h"

namespace zantry {

// The connect seam: platform::tcp_connect_probe in production.
using ConnectFn = std::function<platform::ConnectOutcome(Ipv4Addr, std::uint16_t, std::chrono::milliseconds)>;

// The live addresses among the first `max_hosts` of `addresses`. Fails only when a
// pool thread cannot be started.
[[nodiscard]] std::expected<std::set<Ipv4Addr>, std::string> probe_hosts_tcp(
    std::span<const Ipv4Addr> addresses, const ProbeOptions& options,
    const ConnectFn& connect = platform::tcp_connect_probe,
    const ThreadLauncher& launcher = system_thread_launcher());

}  // namespace zantry
