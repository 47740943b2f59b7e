// Runs one LAN scan and prints one line per host:
//   ip <TAB> mac or - <TAB> name or - <TAB> reachable (1, 0 or -)
// Usage: scan_probe_tool OWN_IP NETMASK CONNECT_MS LOOKUP_MS
// Tests start it under `ip netns exec`, so the scan sees that namespace's network and
// its /etc/netns/<name>/hosts.
#include <cstdio>
#include <string>

#include "components/scan/scan_lan.h"

int main(int argc, char** argv) {
  using namespace zantry;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OWN_IP NETMASK CONNECT_MS LOOKUP_MS\n", argv[0]);
    return 2;
  }
  auto own = parse_ipv4(argv[1]);
  auto mask = parse_ipv4(argv[2]);
  if (!own || !mask) {
    std::fprintf(stderr, "bad address\n");
    return 2;
  }
  const std::chrono::milliseconds connect(std::stoi(argv[3]));
  const std::chrono::milliseconds lookup(std::stoi(argv[4]));
  ScanOptions options;
  options.reverse_dns = LookupOptions{16, 64, lookup};
  options.mdns = LookupOptions{16, 64, lookup};
  options.tcp = ProbeOptions{64, 254, connect};
  options.reread_arp = true;
  auto hosts = scan_lan(*own, *mask, options);
  if (!hosts) {
    std::fprintf(stderr, "scan failed: %s\n", hosts.error().c_str());
    return 1;
  }
  for (const auto& h : *hosts) {
    std::printf("%s\t%s\t%s\t%s\n", h.ip.to_string().c_str(), h.mac ? format_mac(*h.mac).c_str() : "-",
                h.hostname ? h.hostname->c_str() : "-", h.reachable ? (*h.reachable ? "1" : "0") : "-");
  }
  return 0;
}
