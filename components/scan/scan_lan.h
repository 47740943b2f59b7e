// The LAN scan: the hosts on the IPv4 subnet of one local address, from the ARP table,
// TCP liveness probes, reverse DNS and multicast DNS.
//
// scan_lan is one blocking call on its caller's thread; it touches no shared state.
// Its pools run one after another and each joins its workers; only the one-shot
// lookup threads may outlive it.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/ipv4.h"
#include "components/scan/arp_table.h"
#include "components/scan/scan_host.h"
#include "components/scan/scan_options.h"

namespace zantry {

// Where a scan's facts come from; a seam so the driver is tested without a network.
class ScanSources {
 public:
  virtual ~ScanSources() = default;
  virtual std::vector<ArpEntry> read_arp() = 0;
  [[nodiscard]] virtual std::expected<std::set<Ipv4Addr>, std::string> probe_tcp(
      std::span<const Ipv4Addr> addresses, const ProbeOptions& options) = 0;
  [[nodiscard]] virtual std::expected<std::map<Ipv4Addr, std::string>, std::string> reverse_dns(
      std::span<const Ipv4Addr> addresses, const LookupOptions& options) = 0;
  // `own` is the scanning address, whose interface the queries leave by.
  [[nodiscard]] virtual std::expected<std::map<Ipv4Addr, std::string>, std::string> mdns(
      std::span<const Ipv4Addr> addresses, const LookupOptions& options, Ipv4Addr own) = 0;
};

// The real sources: the system's ARP command, TCP connects, the system resolver and
// multicast DNS.
class SystemScanSources final : public ScanSources {
 public:
  std::vector<ArpEntry> read_arp() override;
  [[nodiscard]] std::expected<std::set<Ipv4Addr>, std::string> probe_tcp(
      std::span<const Ipv4Addr> addresses, const ProbeOptions& options) override;
  [[nodiscard]] std::expected<std::map<Ipv4Addr, std::string>, std::string> reverse_dns(
      std::span<const Ipv4Addr> addresses, const LookupOptions& options) override;
  [[nodiscard]] std::expected<std::map<Ipv4Addr, std::string>, std::string> mdns(
      std::span<const Ipv4Addr> addresses, const LookupOptions& options, Ipv4Addr own) override;
};

// The hosts found, sorted by address. A source that fails contributes nothing; the
// only error is a pool thread that could not be started.
[[nodiscard]] std::expected<std::vector<ScanHost>, std::string> scan_lan(Ipv4Addr address, Ipv4Addr netmask,
                                                                         const ScanOptions& options,
                                                                         ScanSources& sources);
[[nodiscard]] std::expected<std::vector<ScanHost>, std::string> scan_lan(Ipv4Addr address, Ipv4Addr netmask,
                                                                         const ScanOptions& options);

}  // namespace zantry
