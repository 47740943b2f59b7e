// build_snapshot with a full lease table and a full scan, and poll_status with the real
// route and address checks in a lab namespace. Run: build/<dir>/bench/core/core_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/tests/fake_world.h"
#include "apps/desktop/native/core/upkeep.h"
#include "tests/netns/netns_lab.h"

namespace zantry {
namespace {

using testing::FakeWorld;

// Builds a MAC from a chosen first byte, two fixed bytes and the low 24 bits of n, so distinct n
// below 2^24 give distinct addresses; e.g. n = 1001 (0x0003E9) with first 0x02 gives
// 02:03:93:00:03:E9.
MacAddr mac_of(std::uint32_t n, std::uint8_t first) {
  return MacAddr{{first, 0x03, 0x93, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                  static_cast<std::uint8_t>(n)}};
}

// A core over fakes with 250 bound leases and 254 scanned hosts on the pool's subnet.
std::shared_ptr<AppState> full_tables_state(const CoreSeams& seams) {
  // The pool is reshaped after start-up under the state's lock, which is held until the function
  // returns.
  auto state = *start_app(seams);
  auto inner = state->inner.lock();
  // Server at .1 and a range of .2 to .254 leave 253 addresses, enough for the 250 leases below.
  inner->pool_config.range_start = Ipv4Addr(192, 168, 99, 2);
  inner->pool_config.range_end = Ipv4Addr(192, 168, 99, 254);
  inner->pool_config.server_ip = Ipv4Addr(192, 168, 99, 1);
  // The pool must be applied to the server and the server started before leases can be assigned;
  // aborting avoids timing a snapshot with fewer rows than intended.
  if (!apply_pool_to_server(*inner) || !seams.start_server(inner->dhcp_server)) std::abort();
  for (std::uint32_t i = 0; i < 250; ++i) {
    // Lease MACs use n 0 to 249 with first byte 0x00; scan MACs below use n 1001 to 1254, so the
    // two tables never share an address.
    if (!inner->dhcp_server.assign_lease(mac_of(i, 0x00), "device-" + std::to_string(i))) std::abort();
  }
  std::vector<ScanHost> hosts;
  // Hosts .1 to .254 fill the /24: every third host has no name, odd i get first byte 0x00 and
  // even i 0x02, and every fourth is marked unreachable; e.g. i = 12 has no name, first byte 0x02
  // and is unreachable.
  for (std::uint32_t i = 1; i <= 254; ++i) {
    hosts.push_back(ScanHost{i % 3 ? std::optional<std::string>("host-" + std::to_string(i)) : std::nullopt,
                             std::nullopt, Ipv4Addr(192, 168, 99, static_cast<std::uint8_t>(i)),
                             mac_of(i + 1000, i % 2 ? 0x00 : 0x02), i % 4 != 0});
  }
  // The results are stored for the pool's own interface, with an empty last argument.
  store_scan_results(*inner, inner->pool_config.interface_name, std::move(hosts), {});
  // Twenty saved profiles, each a copy of the current pool, so the snapshot also has a profile
  // list to write; each add's result is discarded.
  for (int i = 0; i < 20; ++i) {
    (void)add_saved_profile(inner->profile_store, "profile " + std::to_string(i), inner->pool_config);
  }
  return state;
}

// Two up interfaces, with eth0 carrying the pool's server address.
void BM_BuildSnapshotFullTables(benchmark::State& bench) {
  auto world = std::make_shared<FakeWorld>();
  world->interfaces = {{"eth0", Ipv4Addr(192, 168, 99, 1), Ipv4Addr(255, 255, 255, 0), true},
                       {"wlan0", Ipv4Addr(10, 0, 0, 5), Ipv4Addr(255, 255, 255, 0), true}};
  CoreSeams seams = testing::fake_seams(world);
  // A 24-hour period keeps the periodic watcher from firing while the loop runs.
  seams.watcher_period = std::chrono::hours(24);
  auto state = full_tables_state(seams);
  // The lock is taken once, before the loop, so the figure is build_snapshot alone and not lock
  // acquisition.
  auto inner = state->inner.lock();
  std::size_t rows = 0;
  for (auto _ : bench) {
    AppSnapshot s = build_snapshot(*inner);
    // 250 leases plus 254 scan rows give 504 when the setup went in whole; the counter reports the
    // last iteration's count.
    rows = s.leases.size() + s.scan_hosts.size();
    benchmark::DoNotOptimize(s);
  }
  bench.counters["rows"] = static_cast<double>(rows);
  inner->dhcp_server.stop();
}
BENCHMARK(BM_BuildSnapshotFullTables)->Unit(benchmark::kMicrosecond);

// The light status call as the page makes it every 2 s while stopped: the route and
// address checks against the kernel of a lab namespace, no probe.
void BM_PollStatusRealChecks(benchmark::State& bench) {
  // The namespace lab needs root and iproute2; without them the benchmark is reported as skipped,
  // not failed.
  if (!testing::NetnsLab::available()) {
    bench.SkipWithError("needs root and iproute2");
    return;
  }
  testing::NetnsLab lab;
  const std::string host = lab.add_namespace("host");
  const std::string peer = lab.add_namespace("peer");
  lab.add_veth(host, "cable0", peer, "peer0");
  lab.add_address(host, "cable0", "192.168.99.1/24");
  lab.add_address(peer, "peer0", "192.168.99.2/24");
  // From here to the end of the function this thread runs inside the host namespace, so the route
  // and address checks see cable0.
  testing::NetnsLab::Enter inside(host);

  auto world = std::make_shared<FakeWorld>();
  // Real system seams, except that the URL opener and share manager come from the fakes, profiles
  // stay in memory and the update check is replaced by update_info_unchecked.
  CoreSeams seams = system_seams(testing::fake_seams(world).open_url);
  seams.new_share_manager = testing::fake_seams(world).new_share_manager;
  seams.open_profiles = [] { return in_memory_profile_store(); };
  seams.check_update = [](std::string_view v) { return update_info_unchecked(v); };
  auto started = start_app(seams);
  if (!started) {
    bench.SkipWithError(started.error().c_str());
    return;
  }
  AppCommands app(*started, seams);
  for (auto _ : bench) {
    PollStatus p = app.poll_status();
    // Each poll must report fail-safe details with the route "absent"; any other result ends the
    // run with an error, since a check that did not run would time a cheaper path.
    if (!p.failsafe_details || p.failsafe_details->route != "absent") {
      bench.SkipWithError("the check did not run as expected");
      break;
    }
    benchmark::DoNotOptimize(p);
  }
}
// Five repetitions, of which only the aggregate rows are printed.
BENCHMARK(BM_PollStatusRealChecks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace zantry

BENCHMARK_MAIN();
