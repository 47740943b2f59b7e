/*
 * Builds the host list of one subnet in a fixed order. It reads the ARP table, probes candidate
 * addresses over TCP and, if asked, rereads the ARP table. It then merges everything into one
 * entry per address plus the scanning host, fills missing names by reverse DNS and then by
 * multicast DNS, and sorts by address. Every outside fact comes through a ScanSources, so the same
 * steps run against fakes.
 */
#include "components/scan/scan_lan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "components/scan/mdns.h"
#include "components/scan/name_lookup.h"
#include "components/scan/scan_lan_internal.h"
#include "components/scan/tcp_liveness.h"

namespace zantry {
namespace {

constexpr const char* kOwnHostName = "zantry-host";
constexpr std::size_t kMaxScanCandidates = 254;

struct Subnet {
  std::uint64_t network;
  std::uint64_t broadcast;

  bool strictly_inside(Ipv4Addr a) const { return a.to_u32() > network && a.to_u32() < broadcast; }
};

// 64-bit, so network + 1 of a /32 at 255.255.255.255 cannot wrap to 0.
Subnet subnet_of(Ipv4Addr address, Ipv4Addr netmask) {
  const std::uint32_t a = address.to_u32();
  const std::uint32_t m = netmask.to_u32();
  return {std::uint64_t{a & m}, std::uint64_t{a | ~m}};
}

void merge_arp(std::map<Ipv4Addr, ArpEntry>& arp, std::vector<ArpEntry> entries, const Subnet& subnet) {
  for (auto& e : entries) {
    // Entries outside the subnet, including its network and broadcast addresses, are dropped. A
    // later entry for the same address replaces the earlier one, which is how the reread after
    // probing updates the first read.
    if (subnet.strictly_inside(e.ip)) arp.insert_or_assign(e.ip, std::move(e));
  }
}

}  // namespace

std::vector<Ipv4Addr> scan_candidates(Ipv4Addr address, Ipv4Addr netmask) {
  const Subnet subnet = subnet_of(address, netmask);
  std::vector<Ipv4Addr> out;
  for (std::uint64_t v = subnet.network + 1; v < subnet.broadcast && out.size() < kMaxScanCandidates; ++v) {
    if (v == address.to_u32()) continue;
    out.push_back(Ipv4Addr::from_u32(static_cast<std::uint32_t>(v)));
  }
  return out;
}

std::vector<Ipv4Addr> hosts_without_name(const std::vector<ScanHost>& hosts) {
  std::vector<Ipv4Addr> out;
  for (const auto& h : hosts) {
    if (!h.hostname) out.push_back(h.ip);
  }
  return out;
}

void apply_names(std::vector<ScanHost>& hosts, const std::map<Ipv4Addr, std::string>& names) {
  if (names.empty()) return;
  for (auto& h : hosts) {
    if (h.hostname) continue;
    if (auto it = names.find(h.ip); it != names.end()) h.hostname = it->second;
  }
}

std::expected<std::vector<ScanHost>, std::string> scan_lan(Ipv4Addr address, Ipv4Addr netmask,
                                                           const ScanOptions& options, ScanSources& sources) {
  const Subnet subnet = subnet_of(address, netmask);
  const auto candidates = scan_candidates(address, netmask);

  std::map<Ipv4Addr, ArpEntry> arp;
  merge_arp(arp, sources.read_arp(), subnet);

  auto live = sources.probe_tcp(candidates, options.tcp);
  if (!live) return std::unexpected(live.error());

  // Hosts the probes reached are normally in the system's table by now.
  if (options.reread_arp) merge_arp(arp, sources.read_arp(), subnet);

  std::unordered_map<Ipv4Addr, ScanHost> devices;
  for (const auto& [ip, e] : arp) {
    // ARP hosts go in first and keep their ARP name and MAC. Their reachable value is true only
    // when the probe reached them and false otherwise, never absent.
    devices.emplace(ip, ScanHost{e.hostname, std::nullopt, ip, e.mac, live->contains(ip)});
  }
  for (Ipv4Addr ip : *live) {
    // try_emplace leaves an ARP host untouched, so a live host gets a bare entry only when no ARP
    // row exists for it.
    devices.try_emplace(ip, ScanHost{std::nullopt, std::nullopt, ip, std::nullopt, true});
  }
  // The own address is never a candidate, so it is never probed. It gets this entry unless the ARP
  // table already listed it.
  devices.try_emplace(address, ScanHost{kOwnHostName, std::nullopt, address, std::nullopt, std::nullopt});

  std::vector<ScanHost> hosts;
  hosts.reserve(devices.size());
  // From here until the sort, hosts is in the hash map's order, so the nameless lists handed to
  // the lookups are not sorted by address.
  for (auto& [_, h] : devices) hosts.push_back(std::move(h));

  if (options.reverse_dns) {
    auto nameless = hosts_without_name(hosts);
    if (!nameless.empty()) {
      auto names = sources.reverse_dns(nameless, *options.reverse_dns);
      if (!names) return std::unexpected(names.error());
      apply_names(hosts, *names);
    }
  }
  // This runs after reverse DNS, so multicast DNS is asked only about hosts that are still
  // nameless.
  if (options.mdns) {
    auto nameless = hosts_without_name(hosts);
    if (!nameless.empty()) {
      auto names = sources.mdns(nameless, *options.mdns, address);
      if (!names) return std::unexpected(names.error());
      apply_names(hosts, *names);
    }
  }

  std::sort(hosts.begin(), hosts.end(), [](const ScanHost& a, const ScanHost& b) { return a.ip < b.ip; });
  return hosts;
}

std::expected<std::vector<ScanHost>, std::string> scan_lan(Ipv4Addr address, Ipv4Addr netmask,
                                                           const ScanOptions& options) {
  SystemScanSources sources;
  return scan_lan(address, netmask, options, sources);
}

std::vector<ArpEntry> SystemScanSources::read_arp() {
  platform::SystemProcessRunner runner;
  return read_arp_table(runner);
}

std::expected<std::set<Ipv4Addr>, std::string> SystemScanSources::probe_tcp(
    std::span<const Ipv4Addr> addresses, const ProbeOptions& options) {
  return probe_hosts_tcp(addresses, options);
}

std::expected<std::map<Ipv4Addr, std::string>, std::string> SystemScanSources::reverse_dns(
    std::span<const Ipv4Addr> addresses, const LookupOptions& options) {
  return reverse_dns_pool(addresses, options);
}

std::expected<std::map<Ipv4Addr, std::string>, std::string> SystemScanSources::mdns(
    std::span<const Ipv4Addr> addresses, const LookupOptions& options, Ipv4Addr own) {
  return mdns_pool(addresses, options, own);
}

}  // namespace zantry
