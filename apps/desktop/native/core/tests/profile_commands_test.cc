// The profile commands, the sharing settings and the update page.
#include <gtest/gtest.h>

#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/core/tests/app_fixture.h"
#include "apps/desktop/native/core/update_commands.h"
#include "components/sharing/share_platform.h"

namespace zantry::testing {
namespace {

class ProfileCommands : public CoreTest {};

// Every field is off in a way the first test expects the save to normalise. The interface and
// server IP are padded, the gateway is blank and the DNS list holds an empty entry. A lease of 5
// comes back as 60.
PoolConfigDto other_pool() {
  return PoolConfigDto{" wlan0 ",       " 10.0.0.5",  "255.255.255.0", "  ",
                       {"", "1.1.1.1"}, "10.0.0.100", "10.0.0.200",    5};
}

// Saving without a pool copies the current pool into the profile. Saving with one stores it
// normalised, and the current pool never changes either way.
TEST_F(ProfileCommands, SaveWithAndWithoutPool) {
  // Without a pool the current one is saved as it is, even when it would not validate.
  inner([](AppStateInner& s) { s.pool_config.range_end = Ipv4Addr(192, 168, 99, 1); });
  // The name is trimmed, so "  Current  " is stored as "Current".
  auto current = app_->save_profile({"  Current  ", std::nullopt});
  ASSERT_TRUE(current) << current.error();
  ASSERT_EQ(current->profiles.size(), 1u);
  EXPECT_EQ(current->profiles[0].name, "Current");
  EXPECT_EQ(current->profiles[0].pool.range_end, "192.168.99.1");

  auto given = app_->save_profile({"Other", other_pool()});
  ASSERT_TRUE(given) << given.error();
  ASSERT_EQ(given->profiles.size(), 2u);
  const PoolConfigDto& p = given->profiles[1].pool;
  EXPECT_EQ(p.interface_name, "wlan0");
  EXPECT_EQ(p.server_ip, "10.0.0.5");
  EXPECT_EQ(p.gateway, std::nullopt);
  EXPECT_EQ(p.dns, std::vector<std::string>{"1.1.1.1"});
  EXPECT_EQ(p.lease_time_secs, 60u);
  EXPECT_EQ(given->pool.interface_name, "eth0") << "the current pool stays";

  // One octet of 256 refuses the whole save, and the error names the field and the raw value.
  PoolConfigDto bad = other_pool();
  bad.range_end = "10.0.0.256";
  auto refused = app_->save_profile({"Bad", bad});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid range_end: 10.0.0.256");
  // A name of only spaces and tabs counts as no name.
  auto unnamed = app_->save_profile({" \t", std::nullopt});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error(), "profile name is required");
  // Neither refused save added a profile, so the count is still 2.
  EXPECT_EQ(app_->get_snapshot().profiles.size(), 2u);
}

TEST_F(ProfileCommands, RenameAndDeleteWorkWhileRunningApplyDoesNot) {
  auto saved = app_->save_profile({"Other", other_pool()});
  ASSERT_TRUE(saved);
  const std::string id = saved->profiles[0].id;
  // With the server running, rename and delete succeed but apply is refused.
  ASSERT_TRUE(app_->start_dhcp());

  auto renamed = app_->rename_profile({id, "Renamed"});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->profiles[0].name, "Renamed");
  auto applied = app_->apply_profile(id);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "stop DHCP before applying a profile");
  // The refused apply leaves the current pool on eth0.
  EXPECT_EQ(app_->get_snapshot().pool.interface_name, "eth0");
  auto deleted = app_->delete_profile(id);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->profiles.empty());
  // A second delete of the same id reports "profile not found", and DHCP keeps running throughout.
  auto again = app_->delete_profile(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "profile not found");
  EXPECT_TRUE(app_->get_snapshot().dhcp_running);
}

TEST_F(ProfileCommands, ApplyValidatesTheStoredPoolFirst) {
  auto missing = app_->apply_profile("prof-none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "profile not found");

  // Saves a profile while the current pool is invalid, then makes the current pool valid again.
  // The refusal must therefore come from validating the stored pool, not the current one.
  inner([](AppStateInner& s) { s.pool_config.range_end = Ipv4Addr(192, 168, 99, 1); });
  auto invalid = app_->save_profile({"Invalid", std::nullopt});
  ASSERT_TRUE(invalid);
  inner([](AppStateInner& s) { s.pool_config.range_end = Ipv4Addr(192, 168, 99, 50); });
  auto refused = app_->apply_profile(invalid->profiles[0].id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid address pool range");
  EXPECT_EQ(app_->get_snapshot().pool.range_end, "192.168.99.50") << "nothing changed";

  auto other = app_->save_profile({"Other", other_pool()});
  ASSERT_TRUE(other);
  // Counts the fake world's checks before applying, to show that a successful apply runs exactly
  // one more check.
  const std::size_t checks = world([](FakeWorld& w) { return w.checks.size(); });
  auto applied = app_->apply_profile(other->profiles[1].id);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->pool.interface_name, "wlan0");
  // Applying also moves sharing's downlink to the profile's interface and hands the server the
  // profile's server IP.
  EXPECT_EQ(applied->sharing.downlink_iface, "wlan0");
  EXPECT_EQ(inner([](AppStateInner& s) { return s.dhcp_server.pool().server_ip; }), Ipv4Addr(10, 0, 0, 5));
  EXPECT_EQ(world([](FakeWorld& w) { return w.checks.size(); }), checks + 1);
}

// Every field of these pools differs from the defaults (which would fill in for one lost
// on the way), so applying the saved profile must give each one back.
struct SavedPoolCase {
  const char* name;
  PoolConfigDto pool;
};

// Runs GivesBackEveryField once per SavedPoolCase below.
class ApplySavedPool : public ProfileCommands, public ::testing::WithParamInterface<SavedPoolCase> {};

// Round-trips a pool through save and apply, then compares it whole with both the snapshot and the
// DHCP server's own pool via pool_to_dto.
TEST_P(ApplySavedPool, GivesBackEveryField) {
  const PoolConfigDto& pool = GetParam().pool;
  auto saved = app_->save_profile({"Lab", pool});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->profiles.size(), 1u);
  ASSERT_NE(saved->pool, pool) << "the current pool stays until the profile is applied";
  auto applied = app_->apply_profile(saved->profiles[0].id);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->pool, pool);
  EXPECT_EQ(inner([](AppStateInner& s) { return pool_to_dto(s.dhcp_server.pool()); }), pool)
      << "the server's copy";
}

// One case has a gateway and two DNS servers. The other has no gateway, no DNS and a lease of 61,
// which is above the 60 the first test raised 5 to, so it survives unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplySavedPool,
    ::testing::Values(
        SavedPoolCase{"WithGateway",
                      {"wlan0",
                       "10.0.0.5",
                       "255.255.0.0",
                       "10.0.0.254",
                       {"9.9.9.9", "1.1.1.1"},
                       "10.0.1.100",
                       "10.0.1.200",
                       7200}},
        SavedPoolCase{
            "WithoutGateway",
            {"wlan0", "10.0.0.5", "255.255.0.0", std::nullopt, {}, "10.0.1.100", "10.0.1.200", 61}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileCommands, ShareConfigDefaultsFromThePoolAndAppliesWhileRunning) {
  auto armed = app_->set_share_config({true, "wlan0", std::nullopt, std::nullopt});
  ASSERT_TRUE(armed) << armed.error();
  EXPECT_EQ(armed->sharing.downlink_iface, "eth0");
  EXPECT_EQ(armed->sharing.lan_cidr, "192.168.99.0/24");
  EXPECT_EQ(armed->sharing.nat_status, "armed");
  EXPECT_TRUE(world([](FakeWorld& w) { return w.share_calls.empty(); })) << "armed only";

  // An uplink equal to the pool's interface, eth0, is refused.
  auto same = app_->set_share_config({true, "eth0", std::nullopt, std::nullopt});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "uplink and downlink must be different interfaces");

  ASSERT_TRUE(app_->set_share_config({false, "wlan0", std::nullopt, std::nullopt}));
  ASSERT_TRUE(app_->start_dhcp());
  // Sharing is turned on with ICS set to fail while the server runs. The failure comes back as the
  // answer and is stored as nat_status "error" with the same last_error.
  world([](FakeWorld& w) { w.ics_fails = true; });
  auto failed = app_->set_share_config({true, "wlan0", "eth0", "192.168.99.0/24"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "NAT apply failed: ics boom");
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_TRUE(s.dhcp_running) << "the server stays up";
  EXPECT_EQ(s.sharing.nat_status, "error");
  EXPECT_EQ(s.sharing.last_error, "NAT apply failed: ics boom");
}

// Sharing switched on while the server runs is applied at once: NAT, then ICS; the first
// failure is the answer and the server stays up.
struct ShareWhileRunningCase {
  const char* name;
  // Points at the FakeWorld flag to set before the change; nullptr means nothing fails.
  // share_calls lists the expected calls in order.
  bool FakeWorld::*fails;  // none: both succeed
  std::optional<std::string> error;
  std::vector<std::string> share_calls;
  std::string nat_status;
};

class ShareConfigWhileRunning : public ProfileCommands,
                                public ::testing::WithParamInterface<ShareWhileRunningCase> {};

TEST_P(ShareConfigWhileRunning, AppliesTheChange) {
  const ShareWhileRunningCase& c = GetParam();
  ASSERT_TRUE(app_->start_dhcp());
  // Clears share_calls after Start, so only the calls made by set_share_config are compared.
  world([&](FakeWorld& w) {
    w.share_calls.clear();
    if (c.fails) w.*c.fails = true;
  });
  auto r = app_->set_share_config({true, "wlan0", std::nullopt, std::nullopt});
  if (c.error) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.error);
  } else {
    EXPECT_TRUE(r) << r.error();
  }
  EXPECT_EQ(world([](FakeWorld& w) { return w.share_calls; }), c.share_calls);
  const AppSnapshot s = app_->get_snapshot();
  EXPECT_TRUE(s.dhcp_running) << "the server stays up";
  EXPECT_EQ(s.sharing.nat_status, c.nat_status);
}

// A NAT failure stops before enable_ics is called, while an ICS failure comes after both calls.
// Either failure ends in "error".
INSTANTIATE_TEST_SUITE_P(
    Table, ShareConfigWhileRunning,
    ::testing::Values(
        ShareWhileRunningCase{"Applied", nullptr, std::nullopt, {"enable_nat", "enable_ics"}, "active"},
        ShareWhileRunningCase{
            "NatFails", &FakeWorld::nat_fails, "NAT apply failed: nat boom", {"enable_nat"}, "error"},
        ShareWhileRunningCase{"IcsFails",
                              &FakeWorld::ics_fails,
                              "NAT apply failed: ics boom",
                              {"enable_nat", "enable_ics"},
                              "error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileCommands, LinuxSharingIsUnsupportedAndKeepsTheServerFromStarting) {
  // Swaps the fake share manager for the one new_share_manager returns. On Linux, as the expected
  // texts show, it reports "unsupported".
  seams_ = fake_seams(world_);
  seams_.new_share_manager = [] { return zantry::new_share_manager(); };
  auto started = start_app(seams_);
  ASSERT_TRUE(started);
  // Builds a separate AppCommands over the newly started state and seams instead of using the
  // fixture's app_.
  AppCommands app(*started, seams_);
  EXPECT_EQ(app.get_snapshot().sharing.nat_status, "unsupported");
  EXPECT_EQ(app.get_snapshot().sharing.platform, "unsupported");
  // Saving an enabled share config is accepted; only Start refuses it, and the server stays
  // stopped.
  ASSERT_TRUE(app.set_share_config({true, "wlan0", std::nullopt, std::nullopt}));
  auto r = app.start_dhcp();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "internet sharing is not supported on this platform: linux");
  EXPECT_FALSE(app.get_snapshot().dhcp_running);
}

struct PageCase {
  // A url of nullopt means no address was passed.
  std::optional<std::string> url;
  std::optional<std::string> opened;  // none: refused
};

TEST_F(ProfileCommands, UpdatePageOpensOnlyWebAddresses) {
  // A missing or blank address opens this product page.
  const std::string product = product_page_url();
  // Surrounding spaces are trimmed and an upper-case scheme is kept as written. Other schemes, an
  // empty host, a host with a space and a bare path are all refused.
  const PageCase cases[] = {
      {std::nullopt, product},
      {"   ", product},
      {" https://zantry.example/download?v=2 ", "https://zantry.example/download?v=2"},
      {"HTTP://example.org", "HTTP://example.org"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://a b", std::nullopt},
      {"/usr/bin/xterm", std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears opened_urls so each case sees only its own open.
    world([](FakeWorld& w) { w.opened_urls.clear(); });
    auto r = app_->open_update_page(c.url);
    const auto opened = world([](FakeWorld& w) { return w.opened_urls; });
    if (c.opened) {
      EXPECT_TRUE(r) << r.error();
      EXPECT_EQ(opened, std::vector<std::string>{*c.opened});
    } else {
      ASSERT_FALSE(r) << *c.url;
      EXPECT_TRUE(r.error().starts_with("failed to open update page: ")) << r.error();
      EXPECT_TRUE(opened.empty()) << *c.url;
    }
  }
  // When the opener itself fails, its text follows the same "failed to open update page: " prefix.
  world([](FakeWorld& w) { w.open_error = "no handler for https"; });
  auto r = app_->open_update_page(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to open update page: no handler for https");
}

}  // namespace
}  // namespace zantry::testing
