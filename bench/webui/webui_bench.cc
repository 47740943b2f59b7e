// The status server under load, server side: the application core on this machine's
// real seams, the DHCP server running (so no status request probes) and the status
// server on its first port. Between "begin" and "end" on standard input, a command
// thread takes `inner` every 10 ms, as the synchronous commands do, and records how
// long it waited for it; "end" prints those waits. run.sh puts wrk on the JSON path
// meanwhile.
//
// Run it only inside a lab namespace (bench/webui/run.sh): it binds UDP/67 on the pool
// interface and probes that interface at start-up.
//
//   webui_bench IFNAME SERVER_IP [stopped]   prints "url URL", then per "end": "lock ..."
//
// With "stopped" the DHCP server is not started, so every status collection runs the
// fail-safe check with its probe under the state lock (burst.sh).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/upkeep.h"

using namespace zantry;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const bool stopped = argc == 4 && std::string(argv[3]) == "stopped";
  if (argc != 3 && !stopped) {
    std::fprintf(stderr, "usage: webui_bench IFNAME SERVER_IP [stopped]\n");
    return 2;
  }
  CoreSeams seams = system_seams([](const std::string&) -> std::expected<void, std::string> { return {}; });
  seams.dhcp_log = [](std::string_view) {};
  auto state = start_app(seams);
  if (!state) {
    std::fprintf(stderr, "start: %s\n", state.error().c_str());
    return 1;
  }
  AppCommands app(*state, seams);
  if (auto r = app.select_interface(argv[1], argv[2]); !r) {
    std::fprintf(stderr, "select_interface: %s\n", r.error().c_str());
    return 1;
  }
  if (auto r = stopped ? std::expected<AppSnapshot, std::string>() : app.start_dhcp(); !r) {
    std::fprintf(stderr, "start_dhcp: %s\n", r.error().c_str());
    return 1;
  }
  auto opened = app.open_web_ui();
  if (!opened) {
    std::fprintf(stderr, "open_web_ui: %s\n", opened.error().c_str());
    return 1;
  }
  std::cout << "url " << opened->url << std::endl;

  std::mutex mu;
  std::vector<double> waits;
  std::atomic<bool> sampling{false};
  std::thread command([&] {
    for (;;) {
      if (sampling) {
        const auto start = Clock::now();
        auto inner = (*state)->inner.lock();
        const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        (void)build_snapshot(*inner);
        std::lock_guard lock(mu);
        waits.push_back(waited);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  command.detach();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "begin") {
      std::lock_guard lock(mu);
      waits.clear();
      sampling = true;
    } else if (line == "end") {
      sampling = false;
      std::lock_guard lock(mu);
      const double max = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
      std::printf("lock waits %zu, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", waits.size(),
                  percentile(waits, 0.5), percentile(waits, 0.99), max);
      std::fflush(stdout);
    }
  }
  app.stop_dhcp();
  std::_Exit(0);  // the command thread and the status server run to the end
}
