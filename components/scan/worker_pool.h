// The bounded worker pool that the TCP stage and both name-lookup stages of the scan
// share: a few plain threads work off a copy of the address list from its end and
// collect their jobs' results in a map.
//
// run_worker_pool blocks until every worker it started has been joined. Jobs run with
// no lock held; a worker holds one of the two mutexes at a time, only for a pop or an
// insert.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/ipv4.h"
#include "components/scan/thread_launcher.h"

namespace zantry {

inline constexpr unsigned kMaxPoolWorkers = 64;

// What one job gives: a value to collect, nothing, or the end of its worker (the
// address it held produces nothing; the other workers take the rest of the list).
template <typename V>
struct JobOutcome {
  std::optional<V> value;
  bool end_worker = false;

  static JobOutcome nothing() { return {}; }
  static JobOutcome of(V v) { return {std::move(v), false}; }
  static JobOutcome stop() { return {std::nullopt, true}; }
};

// Threads a pool runs for `n` addresses: none for none, otherwise between 1 and 64
// and never more than the addresses.
constexpr std::size_t pool_thread_count(std::size_t n, unsigned workers) {
  std::size_t w = workers == 0 ? 1 : std::min(workers, kMaxPoolWorkers);
  return std::min(n, w);
}

// Runs `job` (JobOutcome<V>(Ipv4Addr)) for the first min(size, limit) addresses. A
// value is inserted under its address, replacing an older one. The only error is a
// thread that could not be started: the workers already running are then left to
// finish the list on their own and their results are dropped; whatever `job` refers
// to must outlive them.
template <typename V, typename Job>
[[nodiscard]] std::expected<std::map<Ipv4Addr, V>, std::string> run_worker_pool(
    std::span<const Ipv4Addr> addresses, std::size_t limit, unsigned workers, Job job,
    const ThreadLauncher& launcher = system_thread_launcher()) {
  const std::size_t n = std::min(addresses.size(), limit);
  if (n == 0) return std::map<Ipv4Addr, V>{};

  // Shared, so workers abandoned after a start failure can still finish safely.
  struct Shared {
    std::mutex work_mu;
    std::vector<Ipv4Addr> work;
    std::mutex result_mu;
    std::map<Ipv4Addr, V> result;
  };
  auto shared = std::make_shared<Shared>();
  shared->work.assign(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(n));

  auto worker = [shared, job]() mutable {
    try {
      for (;;) {
        Ipv4Addr address;
        {
          std::lock_guard lock(shared->work_mu);
          if (shared->work.empty()) return;
          address = shared->work.back();
          shared->work.pop_back();
        }
        JobOutcome<V> outcome = job(address);
        if (outcome.end_worker) return;
        if (outcome.value) {
          std::lock_guard lock(shared->result_mu);
          shared->result.insert_or_assign(address, std::move(*outcome.value));
        }
      }
    } catch (...) {
      // A thread body never lets an exception out; this worker just ends.
    }
  };

  std::vector<std::thread> threads;
  const std::size_t count = pool_thread_count(n, workers);
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto t = launcher.start(worker);
    if (!t) {
      for (auto& started : threads) started.detach();
      return std::unexpected(t.error());
    }
    threads.push_back(std::move(*t));
  }
  for (auto& t : threads) t.join();

  std::lock_guard lock(shared->result_mu);
  return std::move(shared->result);
}

}  // namespace zantry
