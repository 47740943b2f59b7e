/*
 * Checks merge_devices, which folds leases into scan results keyed by address and returns rows
 * sorted by address, each with a maker looked up from its MAC. Each case gives the leases, the
 * scan hosts and the exact expected rows.
 */
#include "components/scan/merge_devices.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

// Both helpers dereference the parse result, so only valid literals may be passed.
Ipv4Addr ip(const char* t) { return *parse_ipv4(t); }
MacAddr mac(const char* t) { return *parse_mac(t); }

ActiveLease lease(std::optional<std::string> name, const char* a, const char* m) {
  return {std::move(name), ip(a), mac(m)};
}

ScanHost host(std::optional<std::string> name, const char* a, std::optional<const char*> m,
              std::optional<bool> reachable, std::optional<std::string> maker = std::nullopt) {
  // Field order is hostname, maker, address, MAC, reachability; the maker defaults to none.
  return {std::move(name), std::move(maker), ip(a), m ? std::optional(mac(*m)) : std::nullopt, reachable};
}

TEST(ScanMergeDevices, Cases) {
  struct Case {
    const char* what;
    std::vector<ActiveLease> leases;
    std::vector<ScanHost> scan;
    std::vector<ScanHost> want;
  } cases[] = {
      {"nothing", {}, {}, {}},
      {"leases only, sorted, makers from the table",
       {lease("pi", "10.0.0.9", "B8:27:EB:00:00:01"), lease(std::nullopt, "10.0.0.10", "02:00:00:00:00:01"),
        lease("mac", "10.0.0.3", "00:03:93:00:00:01")},
       {},
       {host("mac", "10.0.0.3", "00:03:93:00:00:01", std::nullopt, "Apple"),
        host("pi", "10.0.0.9", "B8:27:EB:00:00:01", std::nullopt, "Raspberry Pi"),
        host(std::nullopt, "10.0.0.10", "02:00:00:00:00:01", std::nullopt)}},
      {"lease without a name takes the scan's name and reachability, keeps its own card",
       {lease(std::nullopt, "10.0.0.5", "00:03:93:00:00:05")},
       {host("printer.lan", "10.0.0.5", "B8:27:EB:00:00:05", true)},
       {host("printer.lan", "10.0.0.5", "00:03:93:00:00:05", true, "Apple")}},
      {"lease name wins",
       {lease("laptop", "10.0.0.5", "00:03:93:00:00:05")},
       {host("printer.local", "10.0.0.5", std::nullopt, false)},
       {host("laptop", "10.0.0.5", "00:03:93:00:00:05", false, "Apple")}},
      {"later lease for an address replaces the earlier",
       {lease("old", "10.0.0.5", "00:03:93:00:00:01"), lease(std::nullopt, "10.0.0.5", "B8:27:EB:00:00:02")},
       {},
       {host(std::nullopt, "10.0.0.5", "B8:27:EB:00:00:02", std::nullopt, "Raspberry Pi")}},
      {"scan-only hosts as the scan left them, plus a maker; stale makers dropped",
       {},
       {host("zantry-host", "10.0.0.1", std::nullopt, std::nullopt),
        host(std::nullopt, "10.0.0.7", std::nullopt, true, "stale"),
        host(std::nullopt, "10.0.0.2", "00:03:93:00:00:02", false, "stale")},
       {host("zantry-host", "10.0.0.1", std::nullopt, std::nullopt),
        host(std::nullopt, "10.0.0.2", "00:03:93:00:00:02", false, "Apple"),
        host(std::nullopt, "10.0.0.7", std::nullopt, true)}},
  };
  // Across the cases, a lease supplies a name only where it has one, but always its own MAC and
  // the maker from it. The scan supplies reachability, and a later lease for an address replaces
  // an earlier one. Makers are recomputed from the MAC, so 02: cards and hosts without a MAC get
  // none. Rows come out in numeric address order, with .9 before .10.
  for (const auto& c : cases) EXPECT_EQ(merge_devices(c.leases, c.scan), c.want) << c.what;
}

}  // namespace
}  // namespace zantry
