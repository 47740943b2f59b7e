#include "components/scan/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "components/scan/name_lookup.h"
#include "components/scan/tcp_liveness_internal.h"

namespace zantry {
namespace {

using namespace std::chrono_literals;
using platform::ConnectOutcome;

std::vector<Ipv4Addr> addresses(std::size_t n) {
  std::vector<Ipv4Addr> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(Ipv4Addr::from_u32(0x0A000001u + static_cast<std::uint32_t>(i)));
  return out;
}

// Counts thread starts, and refuses every start from `fail_from` on. Lives for the
// whole test binary: workers abandoned after a refusal may still use it.
class CountingLauncher final : public ThreadLauncher {
 public:
  mutable std::atomic<int> starts{0};
  int fail_from = 1 << 30;
  std::expected<std::thread, std::string> start(std::function<void()> body) const override {
    if (starts.fetch_add(1) >= fail_from) return std::unexpected("refused");
    return std::thread(std::move(body));
  }
};

// Starts the threads asked for by `pool_thread` and refuses those asked for by others.
class OffThreadRefusingLauncher final : public ThreadLauncher {
 public:
  mutable std::atomic<int> starts{0};
  std::thread::id pool_thread;
  std::expected<std::thread, std::string> start(std::function<void()> body) const override {
    starts.fetch_add(1);
    if (std::this_thread::get_id() != pool_thread) return std::unexpected("refused");
    return std::thread(std::move(body));
  }
};

TEST(ScanWorkerPool, ThreadCountIsClamped) {
  struct Case {
    std::size_t addresses, limit;
    unsigned workers;
    int threads;
  } cases[] = {
      {0, 10, 8, 0},        {10, 0, 8, 0},      {10, 10, 0, 1},     {3, 10, 8, 3},
      {200, 200, 1000, 64}, {200, 200, 64, 64}, {200, 200, 65, 64}, {200, 5, 64, 5},
  };
  for (const auto& c : cases) {
    CountingLauncher launcher;
    auto list = addresses(c.addresses);
    std::atomic<int> jobs{0};
    auto job = [&](Ipv4Addr) {
      ++jobs;
      return JobOutcome<int>::of(1);
    };
    auto got = run_worker_pool<int>(list, c.limit, c.workers, job, launcher);
    ASSERT_TRUE(got);
    EXPECT_EQ(launcher.starts.load(), c.threads) << c.addresses << "/" << c.limit << "/" << c.workers;
    EXPECT_EQ(got->size(), std::min(c.addresses, c.limit));
    EXPECT_EQ(jobs.load(), static_cast<int>(std::min(c.addresses, c.limit)));
  }
}

TEST(ScanWorkerPool, OnlyTheFirstAddressesAndTheirResults) {
  auto list = addresses(10);
  auto got = run_worker_pool<std::uint32_t>(list, 4, 2, [](Ipv4Addr a) {
    return a.octets[3] % 2 ? JobOutcome<std::uint32_t>::of(a.to_u32()) : JobOutcome<std::uint32_t>::nothing();
  });
  ASSERT_TRUE(got);
  std::set<Ipv4Addr> keys;
  for (const auto& [k, v] : *got) {
    keys.insert(k);
    EXPECT_EQ(v, k.to_u32());
  }
  EXPECT_EQ(keys, (std::set<Ipv4Addr>{list[0], list[2]}));
}

TEST(ScanWorkerPool, WorkersThatEndEarlyLeaveTheRestToOthers) {
  auto list = addresses(20);
  std::atomic<int> stops{0};
  auto job = [&](Ipv4Addr a) {
    if (a.octets[3] <= 3 && stops.fetch_add(1) < 3) return JobOutcome<int>::stop();
    return JobOutcome<int>::of(1);
  };
  auto got = run_worker_pool<int>(list, 20, 4, job);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 17u);  // the three addresses whose workers ended give nothing
}

TEST(ScanWorkerPool, AThreadThatCannotStartFailsThePool) {
  static CountingLauncher launcher;  // outlives the abandoned workers
  launcher.fail_from = 2;
  auto list = addresses(50);
  auto got = run_worker_pool<int>(
      list, 50, 8, [](Ipv4Addr) { return JobOutcome<int>::of(1); }, launcher);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "refused");
}

TEST(ScanTcpAlive, PortOrderAndOutcome) {
  const auto F = ConnectOutcome::kFailed;
  struct Case {
    const char* what;
    std::vector<ConnectOutcome> outcomes;  // per port in probe order
    bool live;
    std::size_t attempts;
  } cases[] = {
      {"refuses 80", {ConnectOutcome::kRefused}, true, 1},
      {"accepts 80", {ConnectOutcome::kConnected}, true, 1},
      {"drops 80 and 443, accepts 22", {F, F, ConnectOutcome::kConnected}, true, 3},
      {"only 5353 answers", {F, F, F, F, ConnectOutcome::kRefused}, true, 5},
      {"drops all five", {F, F, F, F, F}, false, 5},
  };
  for (const auto& c : cases) {
    std::vector<std::uint16_t> ports;
    auto connect = [&](Ipv4Addr, std::uint16_t port, std::chrono::milliseconds t) {
      EXPECT_EQ(t, 150ms);
      ports.push_back(port);
      return ports.size() <= c.outcomes.size() ? c.outcomes[ports.size() - 1] : F;
    };
    EXPECT_EQ(tcp_alive({10, 0, 0, 2}, 150ms, connect), c.live) << c.what;
    EXPECT_EQ(ports.size(), c.attempts) << c.what;
    EXPECT_TRUE(std::equal(ports.begin(), ports.end(), kLivenessPorts.begin())) << c.what;
  }
}

TEST(ScanProbeHostsTcp, LiveSetOfTheFirstMaxHosts) {
  auto list = addresses(6);
  auto connect = [](Ipv4Addr a, std::uint16_t, std::chrono::milliseconds) {
    return a.octets[3] % 2 ? ConnectOutcome::kRefused : ConnectOutcome::kFailed;
  };
  auto got = probe_hosts_tcp(list, ProbeOptions{3, 4, 10ms}, connect);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::set<Ipv4Addr>{list[0], list[2]}));
}

TEST(ScanLookupWithTimeout, LateAnswersAreAbandoned) {
  // The slow lookup answers only once the wait has ended, whatever the machine's pace.
  auto answer = std::make_shared<std::promise<void>>();
  auto slow = [go = answer->get_future().share()](Ipv4Addr) -> std::optional<std::string> {
    go.wait();
    return "late.example";
  };
  auto got = lookup_with_timeout({10, 0, 0, 2}, 50ms, slow);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  answer->set_value();  // its delivery fails quietly

  auto quick = [](Ipv4Addr) -> std::optional<std::string> { return "pc.lan"; };
  EXPECT_EQ(lookup_with_timeout({10, 0, 0, 2}, 30s, quick).value(), "pc.lan");

  // A lookup that finds nothing ends the wait at once, not at the time-out.
  auto none = [](Ipv4Addr) -> std::optional<std::string> { return std::nullopt; };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lookup_with_timeout({10, 0, 0, 2}, 60s, none).value(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ScanLookupPool, NamesFoundAndWorkersWhoseThreadCannotStart) {
  auto list = addresses(8);
  auto lookup = [](Ipv4Addr a) -> std::optional<std::string> {
    if (a.octets[3] == 1) return std::nullopt;
    return "h" + std::to_string(a.octets[3]);
  };
  auto got = lookup_pool(list, LookupOptions{4, 8, 30s}, lookup);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 7u);
  EXPECT_EQ(got->at(list[1]), "h2");

  // The pool's own 2 threads start; every lookup thread (started by a worker, not by
  // this thread) is refused, so both workers end and the pool returns what it has:
  // nothing. Telling them apart by thread, not by order: a worker may start its lookup
  // before the pool has started the second worker.
  static OffThreadRefusingLauncher launcher;
  launcher.pool_thread = std::this_thread::get_id();
  got = lookup_pool(list, LookupOptions{2, 8, 30s}, lookup, launcher);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(launcher.starts.load(), 4);  // two workers, one refused lookup each
}

}  // namespace
}  // namespace zantry
