// Reading the pool's text form and the two commands that change the pool or the
// serving interface.
#include <gtest/gtest.h>

#include "apps/desktop/native/core/pool_commands.h"
#include "apps/desktop/native/core/startup_internal.h"
#include "apps/desktop/native/core/tests/app_fixture.h"

namespace zantry::testing {
namespace {

PoolConfigDto valid_dto() {
  return PoolConfigDto{
      .interface_name = "eth0",
      .server_ip = "192.168.99.1",
      .subnet_mask = "255.255.255.0",
      .gateway = "192.168.99.1",
      .dns = {"192.168.99.1"},
      .range_start = "192.168.99.10",
      .range_end = "192.168.99.50",
      .lease_time_secs = 3600,
  };
}

// Each row starts from valid_dto, and edit changes only the fields that the case is about.
struct ReadCase {
  const char* name;
  std::function<void(PoolConfigDto&)> edit;
  std::string error;  // empty: reads
};

class PoolReading : public ::testing::TestWithParam<ReadCase> {};

// With an empty error the read must succeed. Otherwise the error text must match exactly, which
// fixes both the order of the checks and how each check quotes its input.
TEST_P(PoolReading, FirstFailureInOrder) {
  PoolConfigDto dto = valid_dto();
  GetParam().edit(dto);
  auto pool = parse_pool_config_dto(dto);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(pool) << pool.error();
  } else {
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error(), GetParam().error);
  }
}

// The rows show that spaces, tabs and a non-breaking space around an address are accepted. A
// rejected field is quoted exactly as received, spaces included. The interface name and the
// server-in-range rule give their own messages without quoting anything.
INSTANTIATE_TEST_SUITE_P(
    Table, PoolReading,
    ::testing::Values(
        ReadCase{"Valid", [](PoolConfigDto&) {}, ""},
        ReadCase{"BlankTextsAroundAddresses", [](PoolConfigDto& d) { d.server_ip = " \t192.168.99.1\u00a0"; },
                 ""},
        // Every field is broken; the gateway is read first.
        ReadCase{"GatewayFirst",
                 [](PoolConfigDto& d) {
                   // The gateway has only three numbers, and the DNS and server fields are broken
                   // as well, yet the error names only the gateway. This shows that the gateway is
                   // read before either of them.
                   d.gateway = "1.2.3";
                   d.dns = {"x"};
                   d.server_ip = "y";
                 },
                 "invalid gateway: 1.2.3"},
        ReadCase{"DnsBeforeServer",
                 [](PoolConfigDto& d) {
                   d.dns = {"", "8.8.8.8", " 8.8.4.04 "};
                   d.server_ip = "y";
                 },
                 "invalid dns:  8.8.4.04 "},
        ReadCase{"ServerQuotedAsReceived", [](PoolConfigDto& d) { d.server_ip = " 192.168.099.1 "; },
                 "invalid server_ip:  192.168.099.1 "},
        ReadCase{"ServerFifthNumber", [](PoolConfigDto& d) { d.server_ip = "192.168.99.1.1"; },
                 "invalid server_ip: 192.168.99.1.1"},
        ReadCase{"Mask", [](PoolConfigDto& d) { d.subnet_mask = "255.255.255.256"; },
                 "invalid subnet_mask: 255.255.255.256"},
        ReadCase{"RangeStart", [](PoolConfigDto& d) { d.range_start = ""; }, "invalid range_start: "},
        ReadCase{"RangeEnd", [](PoolConfigDto& d) { d.range_end = "+1.2.3.4"; },
                 "invalid range_end: +1.2.3.4"},
        ReadCase{"BlankInterfaceAfterTrim", [](PoolConfigDto& d) { d.interface_name = "  "; },
                 "interface name is required"},
        ReadCase{"ServerInRange", [](PoolConfigDto& d) { d.server_ip = "192.168.99.10"; },
                 "server IP must not fall inside the assignable pool range"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading trims the interface name, turns a blank gateway into no gateway and drops blank DNS
// entries. It raises any lease under 60 seconds to 60, so 0 becomes 60, while 60, 61 and the
// uint32 maximum stay as given.
TEST(PoolReadingValues, TrimsDropsBlanksAndRaisesShortLeases) {
  PoolConfigDto dto = valid_dto();
  dto.interface_name = " eth0 ";
  dto.gateway = "   ";
  dto.dns = {" ", "", "\t"};
  for (auto [given, stored] : {std::pair<std::uint32_t, std::uint32_t>{0, 60},
                               {60, 60},
                               {61, 61},
                               {3600, 3600},
                               {4294967295u, 4294967295u}}) {
    dto.lease_time_secs = given;
    auto pool = parse_pool_config_dto(dto);
    ASSERT_TRUE(pool) << pool.error();
    EXPECT_EQ(pool->lease_time_secs, stored) << given;
    EXPECT_EQ(pool->interface_name, "eth0");
    EXPECT_EQ(pool->gateway, std::nullopt);
    EXPECT_TRUE(pool->dns.empty());
  }
  // Duplicate DNS entries are neither merged nor reordered.
  dto.dns = {"8.8.8.8", "1.1.1.1", "8.8.8.8"};
  EXPECT_EQ(parse_pool_config_dto(dto)->dns,
            (std::vector<Ipv4Addr>{Ipv4Addr(8, 8, 8, 8), Ipv4Addr(1, 1, 1, 1), Ipv4Addr(8, 8, 8, 8)}));
}

// The fixture runs these commands against the app from CoreTest, over the fake world.
class PoolCommands : public CoreTest {};

// The lease of 0 comes back as 60, so the stored pool is the one produced by reading. The range
// end reaching dhcp_server shows that the server gets the same pool.
TEST_F(PoolCommands, SetPoolConfigStoresHandsOnAndChecks) {
  PoolConfigDto dto = valid_dto();
  dto.range_start = "192.168.99.100";
  dto.range_end = "192.168.99.200";
  dto.lease_time_secs = 0;
  // Counting the checks first proves that a successful set_pool_config adds exactly one check, and
  // that this check probes actively.
  const std::size_t checks = world([](FakeWorld& w) { return w.checks.size(); });
  auto r = app_->set_pool_config(dto);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->pool.range_start, "192.168.99.100");
  EXPECT_EQ(r->pool.lease_time_secs, 60u);
  EXPECT_EQ(inner([](AppStateInner& s) { return s.dhcp_server.pool().range_end; }),
            Ipv4Addr(192, 168, 99, 200));
  EXPECT_EQ(world([](FakeWorld& w) { return w.checks.size(); }), checks + 1);
  EXPECT_TRUE(world([](FakeWorld& w) { return w.checks.back().active_probe; }));

  // The server .150 falls inside the new range .100 to .200.
  dto.server_ip = "192.168.99.150";
  auto refused = app_->set_pool_config(dto);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "server IP must not fall inside the assignable pool range");
  // The refused pool never reaches the stored state, so the snapshot still shows the earlier
  // server address.
  EXPECT_EQ(app_->get_snapshot().pool.server_ip, "192.168.99.1") << "validation is part of reading";
}

TEST_F(PoolCommands, SelectInterfaceFillsGapsAndKeepsAnInvalidPool) {
  // The default pool has gateway and DNS already; a blank address means 192.168.99.1.
  auto r = app_->select_interface("wlan0", "  ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->pool.interface_name, "wlan0");
  EXPECT_EQ(r->pool.server_ip, "192.168.99.1");
  EXPECT_EQ(r->pool.gateway, "192.168.99.1");

  // Clearing the gateway and DNS makes the next select_interface fill both from its address.
  inner([](AppStateInner& s) {
    s.pool_config.gateway.reset();
    s.pool_config.dns.clear();
  });
  auto other = app_->select_interface(" wlan0", "10.0.0.5");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->pool.interface_name, " wlan0") << "taken without trimming";
  EXPECT_EQ(other->pool.gateway, "10.0.0.5");
  EXPECT_EQ(other->pool.dns, std::vector<std::string>{"10.0.0.5"});
  EXPECT_EQ(other->pool.range_start, "192.168.99.10") << "the range stays";

  // An address with a number above 255 is refused with the general ipv4 message and the trailing
  // space quoted, and no part of the pool changes.
  auto bad = app_->select_interface("eth0", "10.0.0.300 ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid ipv4: 10.0.0.300 ");
  EXPECT_EQ(app_->get_snapshot().pool.interface_name, " wlan0") << "nothing changed";

  auto inside = app_->select_interface("eth0", "192.168.99.20");
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error(), "server IP must not fall inside the assignable pool range");
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_EQ(s.pool.interface_name, "eth0");
  EXPECT_EQ(s.pool.server_ip, "192.168.99.20");
  EXPECT_EQ(inner([](AppStateInner& st) { return st.dhcp_server.pool().server_ip; }), Ipv4Addr(10, 0, 0, 5));
}

// Choosing another address fills only a missing gateway and an empty DNS list; what
// the user set stays.
struct SelectFillCase {
  // The gateway and DNS list placed in the stored pool before the call.
  const char* name;
  std::optional<Ipv4Addr> gateway;
  std::vector<Ipv4Addr> dns;
  // The gateway and DNS text expected in the returned pool after selecting 10.0.0.5.
  std::optional<std::string> stored_gateway;
  std::vector<std::string> stored_dns;
};

class SelectInterfaceFills : public PoolCommands, public ::testing::WithParamInterface<SelectFillCase> {};

TEST_P(SelectInterfaceFills, OnlyWhatIsMissing) {
  const SelectFillCase& c = GetParam();
  inner([&](AppStateInner& s) {
    s.pool_config.gateway = c.gateway;
    s.pool_config.dns = c.dns;
  });
  auto r = app_->select_interface("wlan0", "10.0.0.5");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->pool.server_ip, "10.0.0.5");
  EXPECT_EQ(r->pool.gateway, c.stored_gateway);
  EXPECT_EQ(r->pool.dns, c.stored_dns);
  EXPECT_EQ(inner([](AppStateInner& s) { return s.dhcp_server.pool().gateway; }),
            parse_ipv4(c.stored_gateway.value_or("")))
      << "the server has the same pool";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectInterfaceFills,
    ::testing::Values(SelectFillCase{"BothMissing", std::nullopt, {}, "10.0.0.5", {"10.0.0.5"}},
                      SelectFillCase{"BothSet",
                                     Ipv4Addr(192, 168, 99, 1),
                                     {Ipv4Addr(192, 168, 99, 1)},
                                     "192.168.99.1",
                                     {"192.168.99.1"}},
                      SelectFillCase{"GatewaySet", Ipv4Addr(10, 0, 0, 254), {}, "10.0.0.254", {"10.0.0.5"}},
                      SelectFillCase{"DnsSet",
                                     std::nullopt,
                                     {Ipv4Addr(1, 1, 1, 1), Ipv4Addr(8, 8, 8, 8)},
                                     "10.0.0.5",
                                     {"1.1.1.1", "8.8.8.8"}}),
    [](const auto& info) { return std::string(info.param.name); });

// While DHCP runs, both commands are refused before their arguments are read. Valid input, a
// broken pool, a bad address and an empty address all get the same running error.
TEST_F(PoolCommands, BothRefusedWhileRunningWhateverTheArguments) {
  ASSERT_TRUE(app_->start_dhcp());
  PoolConfigDto broken = valid_dto();
  broken.server_ip = "nonsense";
  for (const PoolConfigDto& dto : {valid_dto(), broken}) {
    auto r = app_->set_pool_config(dto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "stop DHCP before changing pool settings");
  }
  for (const char* ip : {"192.168.99.1", "bad", ""}) {
    auto r = app_->select_interface("wlan0", ip);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "stop DHCP before changing interface");
  }
  // The refusals left the pool on its original interface.
  EXPECT_EQ(app_->get_snapshot().pool.interface_name, "eth0");
}

// After the uplink wait, the stored list has two interfaces. It keeps answering two after the
// world drops to wlan0 alone, until interface_watcher_tick refreshes it.
TEST_F(PoolCommands, ListInterfacesAnswersTheStoredListUntilTheNextTick) {
  ASSERT_TRUE(wait_for_uplink("wlan0"));
  world([](FakeWorld& w) { w.interfaces = {kWlan0}; });
  EXPECT_EQ(app_->list_interfaces().size(), 2u);
  interface_watcher_tick(*state_, seams_);
  const auto rows = app_->list_interfaces();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "wlan0");
  // The refreshed list does not rename the pool's interface, even though eth0 is gone.
  EXPECT_EQ(app_->get_snapshot().pool.interface_name, "eth0") << "the pool keeps naming the vanished one";
}

}  // namespace
}  // namespace zantry::testing
