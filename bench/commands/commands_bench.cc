// The command layer's own cost, against fake bodies: dispatching a fixed answer and a
// pool argument, and writing a large snapshot (a full /24: 250 leases, 254 scan rows).
#include <benchmark/benchmark.h>

#include <string>

#include "apps/desktop/native/commands/dispatcher.h"
#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/commands/tests/contract_fixtures.h"
#include "apps/desktop/native/commands/tests/fake_bodies.h"

namespace {

using namespace zantry;
using namespace zantry::testing;

constexpr const char* kPoolArgs =
    R"({"pool":{"interfaceName":"eth1","serverIp":"192.168.99.1","subnetMask":"255.255.255.0",)"
    R"("gateway":"192.168.99.1","dns":["192.168.99.1","1.1.1.1"],"rangeStart":"192.168.99.10",)"
    R"("rangeEnd":"192.168.99.250","leaseTimeSecs":3600}})";

AppSnapshot large_snapshot() {
  AppSnapshot s = fixture_snapshot();
  s.leases.clear();
  s.scan_hosts.clear();
  std::vector<ScanHost> hosts;
  for (int i = 1; i <= 254; ++i) {
    const auto octet = static_cast<std::uint8_t>(i);
    const MacAddr m = mac(0x02, 0x5A, 0x00, 0x00, 0x01, octet);
    if (i <= 250) s.leases.push_back(lease_to_dto({"host-" + std::to_string(i), {192, 168, 99, octet}, m}));
    hosts.push_back({i % 3 ? std::optional<std::string>("device-" + std::to_string(i)) : std::nullopt,
                     i % 2 ? std::optional<std::string>("Intel Corporate") : std::nullopt,
                     {192, 168, 99, octet},
                     m,
                     i % 4 != 0});
  }
  s.scan_hosts = scan_hosts_to_dto(hosts, {});
  return s;
}

// Bodies that answer an empty snapshot, so the figure is the dispatcher's and the
// writer's share, not the fake's.
void dispatch(benchmark::State& state, const char* name, const char* args) {
  FakeBodies bodies;
  ManualTaskRunner tasks;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bodies.calls.clear();
    CommandCall call{name, args, false, [&bytes](CommandOutcome o) { bytes += o.value.size(); }};
    benchmark::DoNotOptimize(invoke_handler(std::move(call), bodies, tasks));
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_DispatchGetAppVersion(benchmark::State& state) { dispatch(state, "get_app_version", "{}"); }
void BM_DispatchSetPoolConfig(benchmark::State& state) { dispatch(state, "set_pool_config", kPoolArgs); }

void BM_WriteLargeSnapshot(benchmark::State& state) {
  const AppSnapshot s = large_snapshot();
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = write_json(s);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

// The answer the fake gives set_pool_config, written alone: the part of that dispatch
// figure that is writing, not dispatching.
void BM_WriteEmptySnapshot(benchmark::State& state) {
  const AppSnapshot s;
  for (auto _ : state) benchmark::DoNotOptimize(write_json(s));
}

BENCHMARK(BM_DispatchGetAppVersion);
BENCHMARK(BM_DispatchSetPoolConfig);
BENCHMARK(BM_WriteEmptySnapshot);
BENCHMARK(BM_WriteLargeSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
