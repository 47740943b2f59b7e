// One LAN scan with the options the application uses, timed: prints each host found,
// then "hosts N" and "wall_ms M". Usage: scan_bench OWN_IP NETMASK
#include <chrono>
#include <cstdio>

#include "apps/desktop/native/core/scan_commands.h"
#include "components/scan/scan_lan.h"

int main(int argc, char** argv) {
  using namespace zantry;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OWN_IP NETMASK\n", argv[0]);
    return 2;
  }
  auto own = parse_ipv4(argv[1]);
  auto mask = parse_ipv4(argv[2]);
  if (!own || !mask) {
    std::fprintf(stderr, "bad address\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto hosts = scan_lan(*own, *mask, command_scan_options());
  const auto wall =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!hosts) {
    std::fprintf(stderr, "scan failed: %s\n", hosts.error().c_str());
    return 1;
  }
  for (const auto& h : *hosts) {
    std::printf("  %-15s %-17s %-5s %s\n", h.ip.to_string().c_str(), h.mac ? format_mac(*h.mac).c_str() : "-",
                h.reachable ? (*h.reachable ? "live" : "quiet") : "-", h.hostname.value_or("-").c_str());
  }
  std::printf("hosts %zu\nwall_ms %lld\n", hosts->size(), static_cast<long long>(wall.count()));
  return 0;
}
