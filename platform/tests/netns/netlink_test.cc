/*
 * Tests the netlink readers against throwaway network namespaces. Each test skips without root,
 * builds a namespace with links, addresses and routes through NetnsLab, then holds a
 * NetnsLab::Enter so the dumps made on this thread read that namespace and not the host's.
 * Addresses are checked for device, prefix length and the permanent and usable flags. Default
 * routes come back as one row per table, device and priority, through plain, multipath and
 * nexthop-object routes. Link carrier state is read by name, together with a count of carrier-ups
 * that records replugs no single read could see.
 */
#include "platform/netlink.h"

#include <linux/rtnetlink.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/link_carrier.h"
#include "tests/netns/netns_lab.h"
#include "tests/support/test_helpers.h"

namespace zantry::platform {
namespace {

using testing::NetnsLab;

TEST(NetlinkNetns, DumpsAddressesWithDeviceNamePrefixAndFlags) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  NetnsLab lab;
  auto ns = lab.add_namespace("nl");
  lab.add_veth(ns, "cable0", ns, "peer0");
  lab.add_address(ns, "cable0", "10.61.0.1/24");
  // A finite valid lifetime makes this a leased address, so the dump must report it as not
  // permanent while it stays usable.
  lab.add_address(ns, "cable0", "10.61.0.9/24", {"valid_lft", "120", "preferred_lft", "120"});
  // A preferred lifetime of zero leaves the address deprecated, which the dump must report as not
  // usable.
  lab.add_address(ns, "peer0", "10.62.0.1/30", {"preferred_lft", "0"});

  // Until this object ends, the dump below reads this namespace; built earlier, the lab's setup
  // would run from inside it.
  NetnsLab::Enter inside(ns);
  auto rows = dump_ipv4_addresses();
  ASSERT_TRUE(rows) << rows.error();
  // Looks a row up by address alone and returns a pointer into rows, or nullptr when no row has
  // that address.
  auto find = [&](Ipv4Addr a) {
    auto it = std::find_if(rows->begin(), rows->end(), [&](const auto& r) { return r.address == a; });
    return it == rows->end() ? nullptr : &*it;
  };
  const auto* fixed = find({10, 61, 0, 1});
  const auto* leased = find({10, 61, 0, 9});
  const auto* deprecated = find({10, 62, 0, 1});
  ASSERT_TRUE(fixed && leased && deprecated);
  // The namespace's own loopback address is listed too, so the dump is not limited to the
  // addresses the test added.
  EXPECT_NE(find({127, 0, 0, 1}), nullptr);

  EXPECT_EQ(fixed->device, "cable0");
  EXPECT_EQ(fixed->prefix_len, 24);
  EXPECT_TRUE(fixed->permanent);
  EXPECT_TRUE(fixed->usable);
  EXPECT_FALSE(leased->permanent);
  EXPECT_TRUE(leased->usable);
  EXPECT_EQ(deprecated->device, "peer0");
  EXPECT_EQ(deprecated->prefix_len, 30);
  EXPECT_FALSE(deprecated->usable);
}

TEST(NetlinkNetns, DumpsDefaultRoutesOfEveryTableWithDeviceAndPriority) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  NetnsLab lab;
  auto ns = lab.add_namespace("rt");
  lab.add_veth(ns, "up0", ns, "up1");
  lab.add_address(ns, "up0", "10.63.0.1/24");
  lab.add_address(ns, "up1", "10.64.0.1/24");
  // The default route of the main table with metric 50 is expected back as table RT_TABLE_MAIN,
  // device up0, priority 50.
  lab.ip(ns, {"route", "add", "default", "via", "10.63.0.254", "dev", "up0", "metric", "50"});
  lab.ip(ns, {"route", "add", "default", "via", "10.64.0.254", "dev", "up1", "table", "100"});
  // A multipath route gives one row per hop: table 200 appears once for up0 and once for up1.
  lab.ip(ns, {"route", "add", "default", "table", "200", "nexthop", "via", "10.63.0.253", "dev", "up0",
              "nexthop", "via", "10.64.0.253", "dev", "up1"});
  lab.ip(ns, {"nexthop", "add", "id", "7", "via", "10.63.0.252", "dev", "up0"});
  lab.ip(ns, {"nexthop", "add", "id", "8", "via", "10.64.0.252", "dev", "up1"});
  // Group 9 is made of nexthops 8 and 7, so a route through it must be expanded into a row for
  // each member's device.
  lab.ip(ns, {"nexthop", "add", "id", "9", "group", "8/7"});
  lab.ip(ns, {"route", "add", "default", "nhid", "7", "table", "300", "metric", "3"});
  lab.ip(ns, {"route", "add", "default", "nhid", "9", "table", "301"});
  // Only default routes are dumped, so this prefix route must not appear in the rows.
  lab.ip(ns, {"route", "add", "10.70.0.0/16", "via", "10.63.0.254"});  // not a default route

  NetnsLab::Enter inside(ns);
  auto rows = dump_ipv4_default_routes();
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t>> got;
  for (const auto& r : *rows) got.emplace_back(r.table, r.device, r.priority);
  // Sorting makes the check independent of dump order; RT_TABLE_MAIN is 254, so its row sorts
  // after table 200 and before 300.
  std::sort(got.begin(), got.end());
  using Row = std::tuple<std::uint32_t, std::string, std::uint32_t>;
  EXPECT_EQ(got, (std::vector<Row>{{100, "up1", 0},
                                   {200, "up0", 0},
                                   {200, "up1", 0},
                                   {RT_TABLE_MAIN, "up0", 50},
                                   {300, "up0", 3},  // through a nexthop object
                                   {301, "up0", 0},  // through a nexthop group
                                   {301, "up1", 0}}));
}

// A namespace with no routes at all must give a successful, empty dump rather than an error.
TEST(NetlinkNetns, EmptyNamespaceHasNoDefaultRoute) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  NetnsLab lab;
  auto ns = lab.add_namespace("none");
  NetnsLab::Enter inside(ns);
  auto rows = dump_ipv4_default_routes();
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_TRUE(rows->empty());
}

// A veth end has a carrier only while both ends are up, as a cable has one only while the
// device at its far end is on.
TEST(NetlinkNetns, ReadsALinksCarrierByName) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  NetnsLab lab;
  auto ns = lab.add_namespace("ca");
  lab.add_veth(ns, "near0", ns, "far0");

  NetnsLab::Enter inside(ns);
  // A failed read is recorded as a test failure, but value_or lets the remaining checks still run
  // on a default state.
  auto carrier = [](const std::string& name) {
    auto state = link_carrier_state(name);
    EXPECT_TRUE(state) << state.error();
    return state.value_or(LinkCarrierState{}).carrier;
  };
  EXPECT_EQ(carrier("near0"), LinkCarrier::kUp);
  lab.ip(ns, {"link", "set", "far0", "down"});
  EXPECT_EQ(carrier("near0"), LinkCarrier::kDown);
  lab.ip(ns, {"link", "set", "far0", "up"});
  // With far0 up again, taking near0 itself down must also drop its carrier.
  lab.ip(ns, {"link", "set", "near0", "down"});
  EXPECT_EQ(carrier("near0"), LinkCarrier::kDown);
  // Unknown, empty and overlong names all read as kMissing, and the EXPECT inside carrier()
  // requires that each of these reads succeeds.
  EXPECT_EQ(carrier("nothere0"), LinkCarrier::kMissing);
  EXPECT_EQ(carrier(""), LinkCarrier::kMissing);
  EXPECT_EQ(carrier(std::string(40, 'n')), LinkCarrier::kMissing);
  // Only a link's own name names it, as in the list of links.
  lab.ip(ns, {"link", "property", "add", "dev", "far0", "altname", "farcable0"});
  // The alternative name must not resolve, although the kernel knows it for far0.
  EXPECT_EQ(carrier("farcable0"), LinkCarrier::kMissing);
}

// The kernel's count of carrier-ups moves with every replug, also one that is over
// before the next look: the carrier alone would read up both times.
TEST(NetlinkNetns, ACarrierUpCountsEvenWhenNoLookSawTheCarrierDown) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root";
  NetnsLab lab;
  auto ns = lab.add_namespace("cu");
  lab.add_veth(ns, "near0", ns, "far0");

  NetnsLab::Enter inside(ns);
  auto ups = [] {
    auto state = link_carrier_state("near0");
    EXPECT_TRUE(state) << state.error();
    return state ? state->ups : 0u;
  };
  // The count is polled, because the first carrier-up after the veth is created may be counted
  // only a little later.
  ASSERT_TRUE(zantry::testing::eventually([&] { return ups() > 0; })) << "no carrier-up counted";
  const std::uint32_t before = ups();
  lab.ip(ns, {"link", "set", "far0", "down"});
  // Down and up again with no read in between: the carrier alone would look unchanged.
  lab.ip(ns, {"link", "set", "far0", "up"});
  // Exactly one more carrier-up is expected for the single replug.
  EXPECT_TRUE(zantry::testing::eventually([&] { return ups() == before + 1; }))
      << ups() << " after " << before;
  EXPECT_EQ(link_carrier_state("near0").value_or(LinkCarrierState{}).carrier, LinkCarrier::kUp);
}

}  // namespace
}  // namespace zantry::platform
