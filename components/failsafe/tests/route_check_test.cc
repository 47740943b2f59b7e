/*
 * Unit tests for the netlink-based Linux checks, driven by FakeNetlink. Small helpers build
 * address and route records, each test scripts the address and route dumps, and then it calls the
 * listing, netmask, default-route and DHCP-hint functions with the fake. Leaving a dump unset
 * simulates a refused read, and the fake's read counter shows when a check decided without
 * querying.
 */
#include "components/failsafe/route_check_internal.h"

#include <gtest/gtest.h>

#include "components/failsafe/net_interface_internal.h"
#include "components/failsafe/tests/fake_netlink.h"
#include "components/failsafe/tests/printers.h"

namespace zantry {
namespace {

using platform::NetlinkAddress;
using platform::NetlinkDefaultRoute;
using testing::FakeNetlink;

const Ipv4Addr kCable(192, 168, 99, 1);

// Arguments follow NetlinkAddress's field order: device, index, address, prefix, permanent,
// usable. The defaults give a usable, permanent /24.
NetlinkAddress addr(std::string dev, std::uint32_t index, Ipv4Addr a, std::uint8_t prefix = 24,
                    bool permanent = true, bool usable = true) {
  return {std::move(dev), index, a, prefix, permanent, usable};
}

// Table 254 is the Linux main routing table. The record's field order is table, priority, index,
// device.
NetlinkDefaultRoute route(std::string dev, std::uint32_t index, std::uint32_t priority,
                          std::uint32_t table = 254) {
  return {table, priority, index, std::move(dev)};
}

// Loopback, link-local, unusable and nameless entries drop out, while non-permanent ones stay. A
// prefix of 0 gives mask 0.0.0.0. Sorting is by name, byte-wise, then by address. An all-loopback
// dump and a failed dump both give an empty list rather than an error.
TEST(ListIpv4Interfaces, FiltersAndSorts) {
  FakeNetlink nl;
  nl.addresses = {{
      addr("lo", 1, {127, 0, 0, 1}, 8), addr("lo", 1, {127, 5, 0, 1}, 8),
      addr("eth1", 3, {169, 254, 12, 7}, 16), addr("Wi-Fi", 4, {192, 168, 99, 20}),
      addr("eth1", 3, {10, 0, 0, 9}, 24, true, false),  // deprecated, tentative or failed
      addr("eth1", 3, {10, 0, 0, 8}, 24, false, false), addr("Ethernet 2", 5, {10, 0, 2, 1}, 30),
      addr("ethernet", 6, {10, 0, 6, 1}, 16, false),  // leased addresses are listed too
      addr("Wi-Fi", 4, {192, 168, 99, 3}), addr("Ethernet", 7, {10, 0, 1, 1}, 0),
      addr("", 9, {10, 0, 9, 1}),  // device gone during the dump
  }};
  std::vector<NetInterface> want{
      {"Ethernet", {10, 0, 1, 1}, {0, 0, 0, 0}, true},
      {"Ethernet 2", {10, 0, 2, 1}, {255, 255, 255, 252}, true},
      {"Wi-Fi", {192, 168, 99, 3}, {255, 255, 255, 0}, true},
      {"Wi-Fi", {192, 168, 99, 20}, {255, 255, 255, 0}, true},
      {"ethernet", {10, 0, 6, 1}, {255, 255, 0, 0}, true},  // upper case sorts first
  };
  EXPECT_EQ(list_ipv4_interfaces(nl), want);

  nl.addresses = {{addr("lo", 1, {127, 0, 0, 1}, 8)}};
  EXPECT_TRUE(list_ipv4_interfaces(nl).empty());
  nl.addresses.reset();
  EXPECT_TRUE(list_ipv4_interfaces(nl).empty());
}

// The invalid byte 0xFF in a device name becomes U+FFFD instead of dropping the entry.
TEST(ListIpv4Interfaces, NamesAreDecodedLossily) {
  FakeNetlink nl;
  nl.addresses = {{addr("eth\xFF", 2, {10, 0, 0, 1})}};
  ASSERT_EQ(list_ipv4_interfaces(nl).size(), 1u);
  EXPECT_EQ(list_ipv4_interfaces(nl)[0].name, "eth\uFFFD");
}

// Prefixes above 32 clamp to an all-ones mask, so 33 gives 255.255.255.255.
TEST(NetmaskOfPrefix, Boundaries) {
  EXPECT_EQ(netmask_of_prefix(0), Ipv4Addr(0, 0, 0, 0));
  EXPECT_EQ(netmask_of_prefix(1), Ipv4Addr(128, 0, 0, 0));
  EXPECT_EQ(netmask_of_prefix(31), Ipv4Addr(255, 255, 255, 254));
  EXPECT_EQ(netmask_of_prefix(32), Ipv4Addr(255, 255, 255, 255));
  EXPECT_EQ(netmask_of_prefix(33), Ipv4Addr(255, 255, 255, 255));
}

// A route counts as the cable's when its index matches the device holding the server address
// (index 2 here), whatever its table or priority. A route with no device makes the answer Unknown
// unless another route names the cable.
TEST(CheckDefaultRoute, JudgesByTheDeviceHoldingTheServerAddress) {
  const std::vector<NetlinkAddress> addresses{addr("cable0", 2, kCable), addr("wlan0", 3, {10, 0, 0, 5})};
  struct Case {
    std::string what;
    std::vector<NetlinkDefaultRoute> routes;
    RouteStatus want;
  } cases[] = {
      {"no default route", {}, RouteStatus::Absent},
      {"by another device", {route("wlan0", 3, 0)}, RouteStatus::Absent},
      {"by the cable", {route("wlan0", 3, 0), route("cable0", 2, 600)}, RouteStatus::Present},
      {"by the cable in another table", {route("cable0", 2, 0, 100)}, RouteStatus::Present},
      {"device not told", {route("", 0, 0)}, RouteStatus::Unknown},
      {"device not told, cable found", {route("", 0, 0), route("cable0", 2, 9)}, RouteStatus::Present},
  };
  for (const auto& c : cases) {
    FakeNetlink nl;
    nl.addresses = addresses;
    nl.routes = c.routes;
    EXPECT_EQ(check_default_route(nl, "cable0", kCable), c.want) << c.what;
    // The name only decides blankness: the address decides the device.
    EXPECT_EQ(check_default_route(nl, "wlan0", kCable), c.want) << c.what;
  }
}

// A blank name gives Absent, and an unspecified server gives Unknown. reads == 0 shows both are
// settled before any dump. Then, if either dump fails, the answer is Unknown.
TEST(CheckDefaultRoute, FallbacksAndFailures) {
  FakeNetlink nl;
  nl.addresses = {{addr("cable0", 2, kCable)}};
  nl.routes = {{route("cable0", 2, 0)}};
  EXPECT_EQ(check_default_route(nl, " ", kCable), RouteStatus::Absent);
  EXPECT_EQ(check_default_route(nl, "cable0", Ipv4Addr()), RouteStatus::Unknown);
  EXPECT_EQ(nl.reads, 0);

  FakeNetlink no_routes;
  no_routes.addresses = nl.addresses;
  EXPECT_EQ(check_default_route(no_routes, "cable0", kCable), RouteStatus::Unknown);
  FakeNetlink no_addresses;
  no_addresses.routes = nl.routes;
  EXPECT_EQ(check_default_route(no_addresses, "cable0", kCable), RouteStatus::Unknown);
}

// The lowest priority wins, and a tie keeps the earlier route. A route with no device is passed
// over. When the winner's device holds only a link-local address (ppp0), the answer is nullopt
// instead of falling back to cable0. An unknown device or failing dumps also give nullopt.
TEST(DefaultRouteInterface, LowestPriorityFirstOnTiesKeptWhenListed) {
  const std::vector<NetlinkAddress> addresses{addr("cable0", 2, kCable), addr("wlan0", 3, {10, 0, 0, 5}),
                                              addr("ppp0", 4, {169, 254, 1, 1})};
  struct Case {
    std::vector<NetlinkDefaultRoute> routes;
    std::optional<std::string> want;
  } cases[] = {
      {{}, std::nullopt},
      {{route("wlan0", 3, 600), route("cable0", 2, 100)}, "cable0"},
      {{route("wlan0", 3, 100), route("cable0", 2, 100)}, "wlan0"},
      {{route("", 0, 0), route("cable0", 2, 5)}, "cable0"},
      {{route("ppp0", 4, 0), route("cable0", 2, 5)}, std::nullopt},  // preferred device has no listed address
      {{route("tun9", 9, 0)}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeNetlink nl;
    nl.addresses = addresses;
    nl.routes = c.routes;
    EXPECT_EQ(default_route_interface(nl), c.want);
  }
  FakeNetlink failing;
  EXPECT_EQ(default_route_interface(failing), std::nullopt);
}

// The hint needs the server address itself on the named device with a non-permanent lifetime. A
// permanent address, another address, a blank name, an unspecified server or a failed dump each
// give false.
TEST(CheckOsDhcpHint, LeasedServerAddressGivesTheHint) {
  struct Case {
    std::string name;
    Ipv4Addr server;
    bool permanent;
    bool want;
  } cases[] = {
      {"cable0", kCable, false, true},
      {"cable0", kCable, true, false},
      {"cable0", {192, 168, 99, 2}, false, false},  // the leased address is not the server's
      {"", kCable, false, false},
      {"cable0", Ipv4Addr(), false, false},
  };
  for (const auto& c : cases) {
    FakeNetlink nl;
    nl.addresses = {{addr("cable0", 2, kCable, 24, c.permanent)}};
    EXPECT_EQ(check_os_dhcp_hint(nl, c.name, c.server), c.want) << c.name << " " << c.server.to_string();
  }
  FakeNetlink failing;
  EXPECT_FALSE(check_os_dhcp_hint(failing, "cable0", kCable));
}

}  // namespace
}  // namespace zantry
