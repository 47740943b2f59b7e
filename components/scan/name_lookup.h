// Name lookups with a time-out: each lookup runs on a one-shot thread of its own that
// is never joined, so a resolver that hangs holds its waiter for no longer than the
// time-out. The lookups of one stage run on the worker pool.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "common/ipv4.h"
#include "components/scan/scan_options.h"
#include "components/scan/thread_launcher.h"

namespace zantry {

// A blocking lookup: the name of an address, or nothing. It runs on a detached thread,
// so it must own everything it uses.
using LookupFn = std::function<std::optional<std::string>(Ipv4Addr)>;

// Runs `lookup` on a new detached thread and waits at most `timeout` for its answer.
// A name delivered in time is the answer; no name or a late one gives nothing. The
// error means the thread could not be started.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> lookup_with_timeout(
    Ipv4Addr address, std::chrono::milliseconds timeout, const LookupFn& lookup,
    const ThreadLauncher& launcher = system_thread_launcher());

// lookup_with_timeout on the worker pool: the names found among the first
// `max_lookups` addresses. A worker whose lookup thread cannot start ends; the pool
// fails only when one of its own threads cannot start. `launcher` must outlive the
// workers such a failure abandons (the system launcher does).
[[nodiscard]] std::expected<std::map<Ipv4Addr, std::string>, std::string> lookup_pool(
    std::span<const Ipv4Addr> addresses, const LookupOptions& options, const LookupFn& lookup,
    const ThreadLauncher& launcher = system_thread_launcher());

// The reverse-DNS stage: lookup_pool with the system resolver.
[[nodiscard]] std::expected<std::map<Ipv4Addr, std::string>, std::string> reverse_dns_pool(
    std::span<const Ipv4Addr> addresses, const LookupOptions& options);

}  // namespace zantry
