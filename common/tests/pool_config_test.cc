/*
 * Tests PoolConfig: its default values and the order in which validate reports the first problem.
 * With the defaults, the only problem is the missing interface name. Also checks the text for each
 * PoolError.
 */
#include "common/pool_config.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

// The defaults with a name set form a pool that passes; every validate case edits one copy of it.
PoolConfig valid_pool() {
  PoolConfig p = PoolConfig::default_pool();
  p.interface_name = "eth0";
  return p;
}

TEST(PoolConfig, DefaultValues) {
  PoolConfig p = PoolConfig::default_pool();
  EXPECT_EQ(p.interface_name, "");
  EXPECT_EQ(p.server_ip, (Ipv4Addr{192, 168, 99, 1}));
  EXPECT_EQ(p.subnet_mask, (Ipv4Addr{255, 255, 255, 0}));
  EXPECT_EQ(p.gateway, (Ipv4Addr{192, 168, 99, 1}));
  EXPECT_EQ(p.dns, std::vector<Ipv4Addr>{(Ipv4Addr{192, 168, 99, 1})});
  EXPECT_EQ(p.range_start, (Ipv4Addr{192, 168, 99, 10}));
  EXPECT_EQ(p.range_end, (Ipv4Addr{192, 168, 99, 50}));
  EXPECT_EQ(p.lease_time_secs, 3600u);
  EXPECT_EQ(p.validate(), PoolError::InterfaceRequired);
  EXPECT_EQ(p.broadcast_address(), (Ipv4Addr{192, 168, 99, 255}));
}

// When two rules fail, the earlier check wins: a blank name is reported before an inverted range.
TEST(PoolConfig, ValidateChecksInOrder) {
  struct Case {
    const char* what;
    void (*edit)(PoolConfig&);
    std::optional<PoolError> want;
  } cases[] = {
      {"valid", [](PoolConfig&) {}, std::nullopt},
      {"blank name", [](PoolConfig& p) { p.interface_name = " \t "; }, PoolError::InterfaceRequired},
      {"unicode blank name", [](PoolConfig& p) { p.interface_name = "\u00A0\u3000"; },
       PoolError::InterfaceRequired},
      {"blank name beats inverted range",
       [](PoolConfig& p) {
         p.interface_name = "";
         p.range_start = {192, 168, 99, 50};
         p.range_end = {192, 168, 99, 10};
       },
       PoolError::InterfaceRequired},
      {"inverted range",
       [](PoolConfig& p) {
         p.range_start = {192, 168, 99, 50};
         p.range_end = {192, 168, 99, 10};
       },
       PoolError::InvalidRange},
      {"one-address pool",
       [](PoolConfig& p) {
         // A start equal to the end is a valid pool of one address, so only start > end is
         // refused.
         p.range_start = p.range_end = {192, 168, 99, 20};
       },
       std::nullopt},
      {"different /24",
       [](PoolConfig& p) {
         p.range_end = {192, 168, 100, 20};
       },
       PoolError::NotSame24},
      {"different /24 whatever the mask",
       [](PoolConfig& p) {
         p.subnet_mask = {255, 255, 0, 0};
         p.range_end = {192, 168, 100, 20};
       },
       PoolError::NotSame24},
      {"server at range start", [](PoolConfig& p) { p.server_ip = p.range_start; }, PoolError::ServerInRange},
      {"server at range end", [](PoolConfig& p) { p.server_ip = p.range_end; }, PoolError::ServerInRange},
      {"server just below range",
       [](PoolConfig& p) {
         // The server check is inclusive at both ends; .9 is just below the start at .10 and
         // passes.
         p.server_ip = {192, 168, 99, 9};
       },
       std::nullopt},
      {"server in another /24",
       [](PoolConfig& p) {
         // A server outside the pool's /24 is not refused.
         p.server_ip = {10, 0, 0, 1};
       },
       std::nullopt},
      {"no dns, lease 0",
       [](PoolConfig& p) {
         // validate checks neither the DNS list nor the lease time.
         p.dns.clear();
         p.lease_time_secs = 0;
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    PoolConfig p = valid_pool();
    c.edit(p);
    EXPECT_EQ(p.validate(), c.want) << c.what;
  }
}

TEST(PoolError, Messages) {
  EXPECT_EQ(message(PoolError::InterfaceRequired), "interface name is required");
  EXPECT_EQ(message(PoolError::InvalidRange), "invalid address pool range");
  EXPECT_EQ(message(PoolError::NotSame24), "pool addresses must be in the same /24 for this MVP slice");
  EXPECT_EQ(message(PoolError::ServerInRange), "server IP must not fall inside the assignable pool range");
}

}  // namespace
}  // namespace zantry
