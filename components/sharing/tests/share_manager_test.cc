/*
 * Tests ShareManager's state changes using a FakeShareBackend that records each call by name and
 * pops queued failures. The manager owns the backend while the Fixture keeps a raw pointer to it
 * for queuing failures and reading the call log. The Fixture helpers build the starting states:
 * enabled, applied, failed apply, restore set to fail, and stuck. The table test runs each
 * preparation, clears the log, runs one action, then checks the result, state, last error, whether
 * an ICS snapshot is held, and the backend calls. Further tests cover settings storage, snapshot
 * release, destruction order, pool-following settings, the status view and the unsupported
 * platform.
 */
#include "components/sharing/share_manager.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/sharing/share_platform.h"
#include "tests/support/fake_share_backend.h"

namespace zantry {
namespace {

using StateKind = ShareState::Kind;
using testing::FakeShareBackend;

const Ipv4Addr kServer(192, 168, 99, 1), kMask(255, 255, 255, 0);
const SharingError kApplyError =
    SharingError::of(SharingError::Kind::ApplyFailed, "Windows ICS PowerShell failed: boom");
// The message puts the kind's text "NAT apply failed: " in front of the error text.
const std::string kApplyText = "NAT apply failed: Windows ICS PowerShell failed: boom";
const SharingError kRestoreError =
    SharingError::of(SharingError::Kind::TeardownFailed, "Windows ICS restore failed: nope");
const std::string kRestoreText = "NAT teardown failed: Windows ICS restore failed: nope";
const SharingError kUnsupported = SharingError::of(SharingError::Kind::Unsupported, "no backend");
const std::string kUnsupportedText = "internet sharing is not supported on this platform: no backend";

// Downlink, LAN CIDR and host are left empty; update_share_config fills them from its pool
// arguments.
ShareConfig settings(bool enabled, std::string uplink = "Wi-Fi") {
  return ShareConfig{std::move(uplink), "", "", {}, enabled};
}

struct Fixture {
  // Declared before manager, so backend(b.get()) is initialised before manager(std::move(b))
  // empties b. The pointer stays valid while the manager owns the backend.
  FakeShareBackend* backend;
  ShareManager manager;
  Fixture() : Fixture(std::make_unique<FakeShareBackend>()) {}
  explicit Fixture(std::unique_ptr<FakeShareBackend> b) : backend(b.get()), manager(std::move(b)) {}

  std::expected<void, SharingError> set(ShareConfig c) {
    // Always passes "Ethernet" as the pool interface, with kServer and kMask.
    return manager.update_share_config(std::move(c), "Ethernet", kServer, kMask);
  }
  void enable() { ASSERT_TRUE(set(settings(true))); }
  void apply() { ASSERT_TRUE(manager.apply_ics()); }
  void applied() {
    enable();
    apply();
  }
  void failed_apply() {
    enable();
    // The queued failure is consumed by the next enable_ics; the expected failure result is
    // discarded.
    backend->enable_ics_failures.push_back(kApplyError);
    (void)manager.apply_ics();
  }
  void restore_will_fail() {
    applied();
    // Applied successfully, with the next restore set to fail.
    backend->restore_failures.push_back(kRestoreError);
  }
  // Applied, then a stop whose restore failed: Error, snapshot held, still enabled.
  void stuck() {
    restore_will_fail();
    ASSERT_FALSE(manager.teardown_ics());
  }
};

std::string result_text(const std::expected<void, SharingError>& r) { return r ? "ok" : message(r.error()); }

TEST(ShareManager, Transitions) {
  using Op = std::function<std::expected<void, SharingError>(Fixture&)>;
  using Prep = std::function<void(Fixture&)>;
  // state and last_error are what the manager reports after the action. snapshot_held says whether
  // an ICS snapshot is still kept, result is "ok" or the error message, and calls are the backend
  // calls the action made.
  struct Case {
    const char* what;
    Prep prepare;
    Op act;
    ShareState state;
    std::optional<std::string> last_error;
    bool snapshot_held;
    std::string result;
    std::vector<std::string> calls;  // backend calls made by `act`
  };
  // Notable rows: with a snapshot held, enabling yields NatActive and clears the last error with
  // no backend call, while apply_ics yields NatActive but keeps the error. A failed restore keeps
  // the snapshot, so a later disable retries it. apply_nat success clears the last error but
  // leaves the state, and apply_nat failure gives Error even for the Unsupported kind, whereas
  // apply_ics gives Unsupported.
  const Prep nothing = [](Fixture&) {};
  // clang-format off
  const Case cases[] = {
      {"enable, invalid: nothing changes", &Fixture::stuck,
       [](Fixture& f) { return f.set(settings(true, " ")); },
       {StateKind::Error, kRestoreText}, kRestoreText, true, "uplink interface is required", {}},
      {"enable while applied: NatActive, no backend call", &Fixture::stuck,
       [](Fixture& f) { return f.set(settings(true, "Wi-Fi 2")); },
       {StateKind::NatActive, ""}, std::nullopt, true, "ok", {}},
      {"enable, nothing held: Armed", nothing,
       [](Fixture& f) { return f.set(settings(true)); },
       {StateKind::Armed, ""}, std::nullopt, false, "ok", {}},
      {"disable while disabled: Off", nothing,
       [](Fixture& f) { return f.set(settings(false)); },
       {StateKind::Off, ""}, std::nullopt, false, "ok", {}},
      {"disable after a failed apply: Off, nothing to restore", &Fixture::failed_apply,
       [](Fixture& f) { return f.set(settings(false)); },
       {StateKind::Off, ""}, std::nullopt, false, "ok", {}},
      {"disable while applied, restore succeeds: Off, released", &Fixture::applied,
       [](Fixture& f) { return f.set(settings(false)); },
       {StateKind::Off, ""}, std::nullopt, false, "ok", {"restore_ics"}},
      {"disable while applied, restore fails: Error, kept, settings stored", &Fixture::restore_will_fail,
       [](Fixture& f) { return f.set(settings(false)); },
       {StateKind::Error, kRestoreText}, kRestoreText, true, kRestoreText, {"restore_ics"}},
      {"disable again retries the restore", &Fixture::stuck,
       [](Fixture& f) { return f.set(settings(false)); },
       {StateKind::Off, ""}, std::nullopt, false, "ok", {"restore_ics"}},
      {"second disable retries a first disable's failed restore",
       [](Fixture& f) { f.restore_will_fail(); ASSERT_FALSE(f.set(settings(false))); },
       [](Fixture& f) { return f.set(settings(false)); },
       {StateKind::Off, ""}, std::nullopt, false, "ok", {"restore_ics"}},
      {"apply_ics, not enabled", nothing,
       [](Fixture& f) { return f.manager.apply_ics(); },
       {StateKind::Off, ""}, std::nullopt, false, "ok", {}},
      {"apply_ics, invalid without pool check: kept",
       [](Fixture& f) { f.enable(); f.manager.sync_share_with_pool("wi-fi", kServer, kMask); },
       [](Fixture& f) { return f.manager.apply_ics(); },
       {StateKind::Armed, ""}, std::nullopt, false, "uplink and downlink must be different interfaces", {}},
      {"apply_ics, snapshot held: NatActive, last error kept", &Fixture::stuck,
       [](Fixture& f) { return f.manager.apply_ics(); },
       {StateKind::NatActive, ""}, kRestoreText, true, "ok", {}},
      {"apply_ics succeeds", &Fixture::enable,
       [](Fixture& f) { return f.manager.apply_ics(); },
       {StateKind::NatActive, ""}, std::nullopt, true, "ok", {"enable_ics"}},
      {"apply_ics unsupported",
       [](Fixture& f) { f.enable(); f.backend->enable_ics_failures.push_back(kUnsupported); },
       [](Fixture& f) { return f.manager.apply_ics(); },
       {StateKind::Unsupported, kUnsupportedText}, kUnsupportedText, false, kUnsupportedText, {"enable_ics"}},
      {"apply_ics fails", &Fixture::enable,
       [](Fixture& f) { f.backend->enable_ics_failures.push_back(kApplyError); return f.manager.apply_ics(); },
       {StateKind::Error, kApplyText}, kApplyText, false, kApplyText, {"enable_ics"}},
      {"apply_nat, not enabled", nothing,
       [](Fixture& f) { return f.manager.apply_nat(); },
       {StateKind::Off, ""}, std::nullopt, false, "ok", {}},
      {"apply_nat succeeds: clears the last error, state kept", &Fixture::failed_apply,
       [](Fixture& f) { return f.manager.apply_nat(); },
       {StateKind::Error, kApplyText}, std::nullopt, false, "ok", {"enable_nat"}},
      {"apply_nat fails: Error whatever the kind",
       [](Fixture& f) { f.enable(); f.backend->enable_nat_failures.push_back(kUnsupported); },
       [](Fixture& f) { return f.manager.apply_nat(); },
       {StateKind::Error, kUnsupportedText}, kUnsupportedText, false, kUnsupportedText, {"enable_nat"}},
      {"teardown_ics, nothing held, Armed and enabled: stays", &Fixture::enable,
       [](Fixture& f) { return f.manager.teardown_ics(); },
       {StateKind::Armed, ""}, std::nullopt, false, "ok", {}},
      {"teardown_ics, nothing held, Error: stays", &Fixture::failed_apply,
       [](Fixture& f) { return f.manager.teardown_ics(); },
       {StateKind::Error, kApplyText}, kApplyText, false, "ok", {}},
      {"teardown_ics restores: Armed while enabled", &Fixture::applied,
       [](Fixture& f) { return f.manager.teardown_ics(); },
       {StateKind::Armed, ""}, std::nullopt, false, "ok", {"restore_ics"}},
      {"teardown_ics restore fails: kept for a retry", &Fixture::restore_will_fail,
       [](Fixture& f) { return f.manager.teardown_ics(); },
       {StateKind::Error, kRestoreText}, kRestoreText, true, kRestoreText, {"restore_ics"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.prepare(f);
    // Clears the log so only the action's own calls are compared.
    f.backend->calls.clear();
    auto r = c.act(f);
    EXPECT_EQ(result_text(r), c.result);
    EXPECT_EQ(f.manager.state(), c.state);
    EXPECT_EQ(f.manager.last_error(), c.last_error);
    EXPECT_EQ(f.manager.ics_snapshot().has_value(), c.snapshot_held);
    EXPECT_EQ(f.backend->calls, c.calls);
  }
}

TEST(ShareManager, InvalidSettingsAreNotStored) {
  Fixture f;
  f.enable();
  // The empty uplink is refused and the stored config keeps the earlier uplink and enabled flag.
  ASSERT_FALSE(f.set(settings(true, "")));
  EXPECT_EQ(f.manager.config().uplink, "Wi-Fi");
  EXPECT_TRUE(f.manager.config().enabled);
}

// Settings changed while applied are stored without a backend call. apply_ics does not enable
// again while a snapshot is held, and teardown restores the snapshot taken with the first uplink,
// "Wi-Fi".
TEST(ShareManager, ChangedSettingsWaitForTheNextApply) {
  Fixture f;
  f.enable();
  f.apply();
  ASSERT_TRUE(f.set(settings(true, "Wi-Fi 2")));
  ASSERT_TRUE(f.manager.apply_ics());
  ASSERT_TRUE(f.manager.teardown_ics());
  ASSERT_EQ(f.backend->restored.size(), 1u);
  EXPECT_EQ(f.backend->restored[0].uplink, "Wi-Fi");
  EXPECT_EQ(f.backend->calls, (std::vector<std::string>{"enable_ics", "restore_ics"}));
}

TEST(ShareManager, NatSnapshotIsGoneAfterTeardownEvenWhenItFails) {
  Fixture f;
  f.backend->nat_to_return = NatSnapshot{"nat", ""};
  f.enable();
  ASSERT_TRUE(f.manager.apply_nat());
  // The second apply_nat makes no backend call, so the log holds one enable_nat.
  ASSERT_TRUE(f.manager.apply_nat());  // held: not applied twice
  f.backend->disable_nat_failures.push_back(kRestoreError);
  // The failure is returned but the NAT snapshot is still dropped. The state returns to Armed, and
  // the next teardown_nat succeeds without calling the backend.
  EXPECT_EQ(f.manager.teardown_nat(), std::unexpected(kRestoreError));
  EXPECT_FALSE(f.manager.nat_snapshot());
  EXPECT_EQ(f.manager.state(), (ShareState{StateKind::Armed, ""}));
  EXPECT_TRUE(f.manager.teardown_nat());
  EXPECT_EQ(f.backend->calls, (std::vector<std::string>{"enable_nat", "disable_nat"}));
}

TEST(ShareManager, DestructionUndoesWhatIsApplied) {
  // Shared with the backend's callback so the log outlives the backend destroyed at the end of the
  // block.
  auto log = std::make_shared<std::vector<std::string>>();
  {
    auto backend = std::make_unique<FakeShareBackend>();
    // Logs every call and reports no error; the queued restore failure is queued anyway to show
    // that destruction ignores it.
    backend->on_call = [log](std::string_view call) {
      log->emplace_back(call);
      return std::optional<SharingError>();
    };
    backend->nat_to_return = NatSnapshot{"nat", ""};
    backend->restore_failures.push_back(kRestoreError);  // results are ignored
    ShareManager m(std::move(backend));
    ASSERT_TRUE(m.update_share_config(settings(true), "Ethernet", kServer, kMask));
    ASSERT_TRUE(m.apply_nat());
    ASSERT_TRUE(m.apply_ics());
    ShareManager moved(std::move(m));  // the moved-from manager undoes nothing
  }
  // Only the moved-to manager undoes, restoring ICS before disabling NAT, which is the reverse of
  // the apply order.
  EXPECT_EQ(*log, (std::vector<std::string>{"enable_nat", "enable_ics", "restore_ics", "disable_nat"}));
}

TEST(ShareManager, SettingsFollowThePool) {
  Fixture f;
  ShareConfig c{"Wi-Fi", "  ", " ", Ipv4Addr(1, 2, 3, 4), false};
  ASSERT_TRUE(
      f.manager.update_share_config(c, " Ethernet 2 ", Ipv4Addr(10, 0, 5, 7), Ipv4Addr(255, 255, 255, 0)));
  EXPECT_EQ(f.manager.config().downlink, " Ethernet 2 ");
  EXPECT_EQ(f.manager.config().lan_cidr, "10.0.5.0/24");
  EXPECT_EQ(f.manager.config().downlink_host_ip, Ipv4Addr(10, 0, 5, 7));

  ASSERT_TRUE(f.manager.update_share_config({"Wi-Fi", "Own", "172.16.0.0/12", {}, false}, "Ethernet",
                                            Ipv4Addr(10, 0, 5, 7), Ipv4Addr(255, 255, 255, 0)));
  // Syncing replaces even a downlink and CIDR that were set explicitly.
  f.manager.sync_share_with_pool("Ethernet 2", Ipv4Addr(10, 0, 5, 7), Ipv4Addr(255, 255, 255, 0));
  EXPECT_EQ(f.manager.config().downlink, "Ethernet 2");
  EXPECT_EQ(f.manager.config().lan_cidr, "10.0.5.0/24");
  f.manager.sync_share_with_pool(" \t", Ipv4Addr(172, 16, 9, 9), Ipv4Addr(255, 0, 255, 0));
  EXPECT_EQ(f.manager.config().downlink, "Ethernet 2");
  EXPECT_EQ(f.manager.config().lan_cidr, "172.0.9.0/16");  // the ones are counted
  EXPECT_EQ(f.manager.config().downlink_host_ip, Ipv4Addr(172, 16, 9, 9));
  EXPECT_EQ(f.manager.state(), (ShareState{StateKind::Off, ""}));
}

TEST(ShareManager, StatusView) {
  Fixture f;
  // The view shows the uplink untrimmed, the downlink taken from the pool, and the CIDR derived
  // from kServer and kMask.
  ASSERT_TRUE(f.manager.update_share_config({" Wi-Fi ", "", "", {}, true}, "Ethernet", kServer, kMask));
  auto view = f.manager.share_status_view();
  EXPECT_EQ(view.state_label, "Armed");
  EXPECT_EQ(view.uplink, " Wi-Fi ");
  EXPECT_EQ(view.downlink, "Ethernet");
  EXPECT_EQ(view.lan_cidr, "192.168.99.0/24");
  EXPECT_TRUE(view.enabled);
  EXPECT_TRUE(view.platform_supports_nat);
  EXPECT_EQ(view.platform, SharePlatform::Windows);
}

// On this build the platform is Unsupported, and the manager starts in that state with no last
// error. Updating settings never changes the state, and apply_nat succeeds. apply_ics fails with
// the Unsupported kind and sets the last error to the state's text, both teardowns succeed, and
// the settings are still stored.
TEST(ShareManager, LinuxPlatformStartsAndStaysUnsupported) {
  EXPECT_EQ(current_share_platform(), SharePlatform::Unsupported);
  ShareManager m = new_share_manager();
  const ShareState unsupported{StateKind::Unsupported,
                               "internet sharing is not supported on this platform: linux"};
  EXPECT_EQ(m.state(), unsupported);
  EXPECT_FALSE(m.last_error());
  auto view = m.share_status_view();
  EXPECT_EQ(view.state_label, "Unsupported");
  EXPECT_EQ(view.platform, SharePlatform::Unsupported);
  EXPECT_FALSE(view.platform_supports_nat);
  EXPECT_FALSE(view.enabled);

  ASSERT_TRUE(m.update_share_config(settings(true), "Ethernet", kServer, kMask));
  EXPECT_EQ(m.state(), unsupported);
  EXPECT_TRUE(m.apply_nat());  // the DHCP server is not held back by NAT
  auto applied = m.apply_ics();
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().kind, SharingError::Kind::Unsupported);
  EXPECT_EQ(m.state(), unsupported);
  EXPECT_EQ(m.last_error(), unsupported.text);
  EXPECT_TRUE(m.teardown_ics());
  EXPECT_TRUE(m.teardown_nat());
  ASSERT_TRUE(m.update_share_config(settings(false), "Ethernet", kServer, kMask));
  EXPECT_EQ(m.state(), unsupported);
  EXPECT_TRUE(m.config().uplink == "Wi-Fi" && !m.config().enabled);
}

}  // namespace
}  // namespace zantry
