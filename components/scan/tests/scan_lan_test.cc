/*
 * Tests the LAN scan's logic without a network: which addresses a subnet yields, how scan_lan
 * merges ARP reads, the TCP live set and two name lookups, and how names reach only nameless
 * hosts. FakeSources stands in for every source with scripted answers and records what each stage
 * was asked. The tests check the merged host list and which addresses reached each stage,
 * including that mDNS sees only what reverse DNS left nameless.
 */
#include "components/scan/scan_lan_internal.h"

#include <gtest/gtest.h>

#include <deque>

namespace zantry {
namespace {

using namespace std::chrono_literals;

Ipv4Addr ipv4(const char* text) { return *parse_ipv4(text); }

TEST(ScanCandidates, Subnets) {
  struct Case {
    const char* own;
    const char* mask;
    std::size_t count;
    const char* first;
    const char* last;
  } cases[] = {
      {"192.168.1.1", "255.255.255.0", 253, "192.168.1.2", "192.168.1.254"},
      {"192.168.1.100", "255.255.255.0", 253, "192.168.1.1", "192.168.1.254"},
      {"10.1.0.5", "255.255.0.0", 254, "10.1.0.1", "10.1.0.255"},
      {"10.1.7.7", "255.255.0.0", 254, "10.1.0.1", "10.1.0.254"},
      {"10.0.0.1", "255.255.255.252", 1, "10.0.0.2", "10.0.0.2"},
      {"10.0.0.1", "255.255.255.254", 0, nullptr, nullptr},
      {"10.0.0.1", "255.255.255.255", 0, nullptr, nullptr},
      {"255.255.255.255", "255.255.255.255", 0, nullptr, nullptr},
      {"0.0.0.0", "255.255.255.255", 0, nullptr, nullptr},
      {"10.9.9.9", "0.0.0.0", 254, "0.0.0.1", "0.0.0.254"},
  };
  for (const auto& c : cases) {
    auto got = scan_candidates(ipv4(c.own), ipv4(c.mask));
    ASSERT_EQ(got.size(), c.count) << c.own << "/" << c.mask;
    if (c.count == 0) continue;
    EXPECT_EQ(got.front(), ipv4(c.first)) << c.own;
    EXPECT_EQ(got.back(), ipv4(c.last)) << c.own;
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(std::find(got.begin(), got.end(), ipv4(c.own)), got.end());
  }
  // With the own address mid-range, indexes 98 and 99 hold .99 and .101: the list closes the gap.
  auto own_mid = scan_candidates(ipv4("192.168.1.100"), ipv4("255.255.255.0"));
  EXPECT_EQ(own_mid[98], ipv4("192.168.1.99"));
  EXPECT_EQ(own_mid[99], ipv4("192.168.1.101"));
}

// Scripted sources: the ARP reads in turn, a fixed live set and fixed name maps; the
// addresses each stage was asked about are recorded.
class FakeSources final : public ScanSources {
 public:
  std::deque<std::vector<ArpEntry>> arp_reads;
  std::set<Ipv4Addr> live;
  std::map<Ipv4Addr, std::string> dns_names, mdns_names;
  std::vector<Ipv4Addr> probed, dns_asked, mdns_asked;
  std::optional<Ipv4Addr> mdns_own;
  int arp_calls = 0;
  bool fail_probe = false;

  // Each scripted read is returned once, in order, then empty reads.
  std::vector<ArpEntry> read_arp() override {
    ++arp_calls;
    if (arp_reads.empty()) return {};
    auto r = arp_reads.front();
    arp_reads.pop_front();
    return r;
  }
  // Records only the first max_hosts addresses given, but returns the fixed live set whatever was
  // asked.
  std::expected<std::set<Ipv4Addr>, std::string> probe_tcp(std::span<const Ipv4Addr> a,
                                                           const ProbeOptions& o) override {
    if (fail_probe) return std::unexpected("cannot start a scan thread");
    probed.assign(a.begin(),
                  a.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(a.size(), o.max_hosts)));
    return live;
  }
  // Both lookups return their whole map whatever was asked, so the not-used entries for hosts that
  // already have a name check that scan_lan ignores them.
  std::expected<std::map<Ipv4Addr, std::string>, std::string> reverse_dns(std::span<const Ipv4Addr> a,
                                                                          const LookupOptions&) override {
    dns_asked.assign(a.begin(), a.end());
    return dns_names;
  }
  std::expected<std::map<Ipv4Addr, std::string>, std::string> mdns(std::span<const Ipv4Addr> a,
                                                                   const LookupOptions&,
                                                                   Ipv4Addr own) override {
    mdns_asked.assign(a.begin(), a.end());
    mdns_own = own;
    return mdns_names;
  }
};

ArpEntry arp(std::optional<std::string> name, const char* a, const char* mac) {
  return {std::move(name), ipv4(a), *parse_mac(mac)};
}

// A lookup stage is switched off by leaving its optional empty; the probe cap of 254 lets all 253
// /24 candidates be probed.
ScanOptions options(bool reread = true, bool dns = true, bool mdns = true) {
  ScanOptions o;
  if (dns) o.reverse_dns = LookupOptions{4, 64, 100ms};
  if (mdns) o.mdns = LookupOptions{4, 64, 100ms};
  o.tcp = ProbeOptions{8, 254, 50ms};
  o.reread_arp = reread;
  return o;
}

ScanHost scan_host(std::optional<std::string> name, const char* a, std::optional<const char*> mac,
                   std::optional<bool> reachable) {
  return {std::move(name), std::nullopt, ipv4(a), mac ? parse_mac(*mac) : std::nullopt, reachable};
}

const Ipv4Addr kOwn = ipv4("192.168.5.1");
const Ipv4Addr kMask24 = ipv4("255.255.255.0");

TEST(ScanLan, CombinesTheSourcesAndSorts) {
  FakeSources s;
  s.arp_reads = {
      {arp(std::nullopt, "192.168.5.30", "00:03:93:00:00:30"),
       arp("nas", "192.168.5.20", "00:00:00:00:00:20"),
       arp(std::nullopt, "192.168.5.255", "FF:FF:FF:FF:FF:FF"),
       arp(std::nullopt, "192.168.5.0", "00:00:00:00:00:01"),
       arp(std::nullopt, "10.0.0.1", "00:00:00:00:00:02")},
      // Second read: .30 seen with a new card, .40 newly seen; .20 is missing but stays.
      {arp(std::nullopt, "192.168.5.30", "00:03:93:00:00:31"),
       arp(std::nullopt, "192.168.5.40", "00:00:00:00:00:40")},
  };
  s.live = {ipv4("192.168.5.30"), ipv4("192.168.5.40"), ipv4("192.168.5.50"), ipv4("192.168.5.20")};
  s.dns_names = {{ipv4("192.168.5.30"), "pc.lan"}, {ipv4("192.168.5.20"), "not-used"}};
  s.mdns_names = {{ipv4("192.168.5.50"), "phone.local"}, {ipv4("192.168.5.30"), "not-used"}};

  auto got = scan_lan(kOwn, kMask24, options(), s);
  ASSERT_TRUE(got);
  // The own address is added as zantry-host with no MAC or reachability. .20 keeps its ARP name
  // though missing from the second read, and .30 takes the newer card and its DNS name. .50, known
  // only from the live set, gets no MAC and its mDNS name; all four others are live, so reachable.
  std::vector<ScanHost> want{
      scan_host("zantry-host", "192.168.5.1", std::nullopt, std::nullopt),
      scan_host("nas", "192.168.5.20", "00:00:00:00:00:20", true),
      scan_host("pc.lan", "192.168.5.30", "00:03:93:00:00:31", true),
      scan_host(std::nullopt, "192.168.5.40", "00:00:00:00:00:40", true),
      scan_host("phone.local", "192.168.5.50", std::nullopt, true),
  };
  EXPECT_EQ(*got, want);
  EXPECT_EQ(s.arp_calls, 2);
  // All 253 candidates are probed, not only the hosts ARP knows.
  EXPECT_EQ(s.probed.size(), 253u);
  // The ARP name and the own name are never looked up; mDNS only sees what reverse DNS left.
  std::set<Ipv4Addr> dns_asked(s.dns_asked.begin(), s.dns_asked.end());
  EXPECT_EQ(dns_asked,
            (std::set<Ipv4Addr>{ipv4("192.168.5.30"), ipv4("192.168.5.40"), ipv4("192.168.5.50")}));
  std::set<Ipv4Addr> mdns_asked(s.mdns_asked.begin(), s.mdns_asked.end());
  EXPECT_EQ(mdns_asked, (std::set<Ipv4Addr>{ipv4("192.168.5.40"), ipv4("192.168.5.50")}));
  EXPECT_EQ(s.mdns_own, kOwn);
}

TEST(ScanLan, ReachabilityFollowsTheLiveSet) {
  FakeSources s;
  s.arp_reads = {{arp(std::nullopt, "192.168.5.9", "00:00:00:00:00:09"),
                  arp(std::nullopt, "192.168.5.1", "00:00:00:00:00:01")}};
  // No re-read and no lookups: one ARP call, nothing asked of either lookup, and an empty live set
  // marks both hosts unreachable.
  auto got = scan_lan(kOwn, kMask24, options(false, false, false), s);
  ASSERT_TRUE(got);
  // The own address listed by ARP stands for itself, unprobed, and no "zantry-host" is added.
  EXPECT_EQ(*got,
            (std::vector<ScanHost>{scan_host(std::nullopt, "192.168.5.1", "00:00:00:00:00:01", false),
                                   scan_host(std::nullopt, "192.168.5.9", "00:00:00:00:00:09", false)}));
  EXPECT_EQ(s.arp_calls, 1);
  EXPECT_TRUE(s.dns_asked.empty());
  EXPECT_TRUE(s.mdns_asked.empty());
}

TEST(ScanLan, TinySubnetsGiveOnlyTheOwnEntry) {
  // With no candidates, even in-subnet ARP entries (.0 under /31, and the own .1) are left out,
  // leaving only the added own entry.
  for (const char* mask : {"255.255.255.254", "255.255.255.255"}) {
    FakeSources s;
    s.arp_reads = {{arp(std::nullopt, "192.168.5.0", "00:00:00:00:00:01"),
                    arp(std::nullopt, "192.168.5.1", "00:00:00:00:00:02")}};
    auto got = scan_lan(kOwn, ipv4(mask), options(false, true, true), s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got,
              (std::vector<ScanHost>{scan_host("zantry-host", "192.168.5.1", std::nullopt, std::nullopt)}))
        << mask;
    EXPECT_TRUE(s.probed.empty());
    EXPECT_TRUE(s.dns_asked.empty());  // nobody without a name
  }
}

TEST(ScanLan, APoolThatCannotStartFailsTheScan) {
  FakeSources s;
  s.fail_probe = true;
  // The probe's error text becomes the scan's error unchanged.
  auto got = scan_lan(kOwn, kMask24, options(), s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "cannot start a scan thread");
}

TEST(ScanApplyNames, OnlyNamelessHostsTakeNames) {
  std::vector<ScanHost> hosts{scan_host("keep", "10.0.0.1", std::nullopt, true),
                              scan_host(std::nullopt, "10.0.0.2", std::nullopt, true),
                              scan_host(std::nullopt, "10.0.0.3", std::nullopt, true)};
  // hosts_without_name keeps the hosts' order.
  EXPECT_EQ(hosts_without_name(hosts), (std::vector<Ipv4Addr>{ipv4("10.0.0.2"), ipv4("10.0.0.3")}));
  apply_names(hosts, {{ipv4("10.0.0.1"), "new"}, {ipv4("10.0.0.2"), "two"}});
  EXPECT_EQ(hosts[0].hostname, "keep");
  EXPECT_EQ(hosts[1].hostname, "two");
  EXPECT_EQ(hosts[2].hostname, std::nullopt);
}

}  // namespace
}  // namespace zantry
