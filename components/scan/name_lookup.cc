/*
 * Runs blocking name lookups with a time limit, many in parallel. lookup_with_timeout starts a
 * lookup on a detached thread that reports through a one-shot channel, so the caller waits no
 * longer than the timeout even though the lookup itself keeps running. lookup_pool applies that to
 * a list of addresses through the worker pool. reverse_dns_pool plugs in the system resolver.
 */
#include "components/scan/name_lookup.h"

#include "common/text.h"
#include "components/scan/oneshot.h"
#include "components/scan/worker_pool.h"
#include "platform/name_lookup.h"

namespace zantry {
namespace {

// The system resolver's reverse name (getnameinfo, name required); a name that is not
// valid UTF-8 counts as none.
std::optional<std::string> system_reverse_dns(Ipv4Addr address) {
  auto name = platform::reverse_lookup(address);
  if (!name || !is_valid_utf8(*name)) return std::nullopt;
  return name;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> lookup_with_timeout(Ipv4Addr address,
                                                                           std::chrono::milliseconds timeout,
                                                                           const LookupFn& lookup,
                                                                           const ThreadLauncher& launcher) {
  auto [sender, receiver] = make_oneshot<std::string>();
  // Held in a shared pointer so the copyable thread body can own the move-only sender.
  auto shared_sender = std::make_shared<OneShotSender<std::string>>(std::move(sender));
  auto body = [shared_sender, lookup, address]() {
    try {
      // An exception from the lookup is swallowed, so it counts as no name instead of escaping the
      // detached thread.
      if (auto name = lookup(address)) shared_sender->send(std::move(*name));
    } catch (...) {
      // No name; dropping the sender ends the wait.
    }
  };
  auto thread = launcher.start(std::move(body));
  // Failing to start a thread is the only error this returns.
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  // Only the thread holds the sender now: when it ends without a name, the wait ends.
  shared_sender.reset();
  // The receiver's result is passed back unchanged.
  return receiver.wait_for(timeout);
}

std::expected<std::map<Ipv4Addr, std::string>, std::string> lookup_pool(std::span<const Ipv4Addr> addresses,
                                                                        const LookupOptions& options,
                                                                        const LookupFn& lookup,
                                                                        const ThreadLauncher& launcher) {
  const auto timeout = options.timeout;
  // The launcher is captured by reference, so it must stay alive while the pool runs jobs.
  auto job = [timeout, lookup, &launcher](Ipv4Addr a) {
    auto name = lookup_with_timeout(a, timeout, lookup, launcher);
    // A launcher error stops the pool, no name adds nothing, and a name becomes a result for that
    // address.
    if (!name) return JobOutcome<std::string>::stop();
    if (!*name) return JobOutcome<std::string>::nothing();
    return JobOutcome<std::string>::of(std::move(**name));
  };
  // The pool takes its lookup limit and worker count from the options.
  return run_worker_pool<std::string>(addresses, options.max_lookups, options.workers, job, launcher);
}

std::expected<std::map<Ipv4Addr, std::string>, std::string> reverse_dns_pool(
    std::span<const Ipv4Addr> addresses, const LookupOptions& options) {
  return lookup_pool(addresses, options, system_reverse_dns);
}

}  // namespace zantry
