// The fail-safe check as the user meets it: a cable that looks like a shared network
// blocks the start, the window says why, nothing of ours reaches the cable, and the
// window follows the cable once it looks safe again.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "components/failsafe/failsafe_check.h"
#include "tests/app/scenarios/scenario.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kBlockText(kFailsafeBlockMessage);
const std::string kToast = "Unsafe network — DHCP not started";
const std::string kFailsafeOk = "Failsafe OK — DHCP Start is allowed on the selected interface.";

// The page polls every 2 s while stopped, and while the probe's block stands a poll
// starts the block's re-check unless one runs (5 s without an answer). Once the foreign
// server has gone, a re-check that heard it just before ends, the next poll starts one
// that hears nothing, and the poll after it shows the outcome: at most about 2 + 5 + 2 s
// after a re-check that was under way, with room for a busy machine.
constexpr auto kFollowsWithin = 15s;

// Whether the Diagnostics section (on the Settings tab) says the start is allowed and
// the Connect tab's Start is enabled.
constexpr const char* kStartAllowed = R"js(
const [text] = arguments;
const diagnostics = document.querySelector('section[aria-label="Diagnostics"]');
const start = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Start" && !b.closest("[hidden]"));
return !!diagnostics && diagnostics.textContent.includes(text) && !!start && !start.disabled;
)js";

// The page's stopped-state polls must not take away the block that the probe of Start
// found while the foreign server still answers. This records, from inside the page,
// every state of the Connect tab's alert ("" while there is none), opening its "Why?"
// list as a user would, and every status line (the toast among them).
constexpr const char* kWatchConnectTab = R"js(
window.__zantrySeen = { alerts: [], statuses: [] };
const connect = () => [...document.querySelectorAll("h1")].find((h) => h.textContent === "Connect")?.parentElement?.parentElement;
const look = () => {
  const panel = connect();
  if (!panel) return;
  const titles = [...panel.querySelectorAll('[data-slot="alert-title"]')];
  for (const title of titles) {
    const alert = title.closest('[data-slot="alert"]');
    const why = [...alert.querySelectorAll("button")].find((b) => b.textContent === "Why?");
    if (why && why.getAttribute("aria-expanded") === "false") why.click();
  }
  const text = titles.map((title) => title.closest('[data-slot="alert"]').textContent).join("\n");
  if (window.__zantrySeen.alerts.at(-1) !== text) window.__zantrySeen.alerts.push(text);
  for (const status of document.querySelectorAll('[role="status"]')) {
    const text = status.textContent;
    if (!window.__zantrySeen.statuses.includes(text)) window.__zantrySeen.statuses.push(text);
  }
};
new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
look();
)js";

// An alert of the Connect tab, "Why?" opened, that shows the block the probe found.
bool probe_block(const json& text) {
  const auto t = text.get<std::string>();
  return t.starts_with("Startup blocked" + kBlockText) &&
         t.find("DHCP probeforeign DHCP server answered — blocks") != std::string::npos;
}

class Failsafe : public Scenario {
 protected:
  // The checks listed under the Connect tab's alert, after its "Why?" is opened: the
  // value of each by its label.
  std::map<std::string, std::string> connect_checks() {
    driver_->click(
        driver_->wait_xpath("//button[normalize-space()='Why?' and not(ancestor::*[@hidden])]", 30s));
    driver_->wait_xpath("//dl[@aria-label='Failsafe checks' and not(ancestor::*[@hidden])]", 30s);
    return driver_
        ->execute(R"js(
          const list = [...document.querySelectorAll('dl[aria-label="Failsafe checks"]')].find((l) => !l.closest("[hidden]"));
          return Object.fromEntries([...list.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
        )js")
        .get<std::map<std::string, std::string>>();
  }

  bool blocked() { return shows("Startup blocked", 0ms) && !enabled_button("Start"); }
};

TEST_F(Failsafe, AForeignServerOnTheCableBlocksTheStartAndNothingOfOursReachesIt) {
  NetnsLab& lab = app_->lab();
  Switch sw(lab, app_->device(), "dev0");
  const Device foreign = sw.add_device("foreign", "02:5a:00:00:02:01");
  const Device camera = sw.add_device("cam", "02:5a:00:00:02:02");
  lab.add_address(foreign.ns, foreign.ifname, "192.168.99.2/24");

  open();
  ASSERT_TRUE(eventually([&] { return enabled_button("Start"); })) << page_text();
  // The foreign server comes up after the program's own first check, as when a cable is
  // moved to another network; a camera on the cable gets its lease from it.
  const pid_t dnsmasq = start_dnsmasq(lab, foreign, "192.168.99.100,192.168.99.150,255.255.255.0,2m");
  Capture capture(lab, camera.ns, camera.ifname, "udp and (port 67 or port 68)");
  const std::string events = app_->scratch() + "/cam.events";
  start_udhcpc(lab, camera, "cam", events, {"-T", "1", "-t", "5", "-A", "1"});
  ASSERT_TRUE(
      eventually([&] { return read_file(events).find("bound ip=192.168.99.1") != std::string::npos; }, 30s))
      << read_file(events);

  driver_->execute(kWatchConnectTab);
  press("Start");
  ASSERT_TRUE(eventually([&] {
    const auto texts = alerts();
    return std::find(texts.begin(), texts.end(), kBlockText) != texts.end();
  })) << page_text();
  // The alert comes with the snapshot fetched after the refusal, which probes again.
  json seen;
  auto blocked_with_checks = [&] {
    seen = driver_->execute("return window.__zantrySeen;");
    const auto& shown = seen["alerts"];
    return std::any_of(shown.begin(), shown.end(), probe_block);
  };
  ASSERT_TRUE(eventually(blocked_with_checks)) << seen.dump(1);
  const auto& statuses = seen["statuses"];
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), kToast), statuses.end()) << seen.dump(1);

  // The page polls every 2 s while stopped. While the block stands they start its
  // re-checks, and the foreign server still answers them: the block outlasts two polls.
  std::this_thread::sleep_for(5s);
  seen = driver_->execute("return window.__zantrySeen;");
  const auto& shown = seen["alerts"];
  const auto first = std::find_if(shown.begin(), shown.end(), probe_block);
  EXPECT_TRUE(std::all_of(first, shown.end(), probe_block)) << seen.dump(1);
  EXPECT_TRUE(blocked()) << page_text();
  EXPECT_EQ(driver_->execute("return document.body.textContent.includes('Failsafe OK');").get<bool>(), false)
      << page_text();
  const auto snap = invoke("get_snapshot");
  EXPECT_FALSE(snap["dhcpRunning"].get<bool>());

  // The program probed the cable (from port 68) but never answered on it from port 67;
  // the foreign server's answers show that the capture sees the cable's replies.
  const auto packets = capture.packets();
  auto count = [&](const std::string& head) {
    return std::count_if(packets.begin(), packets.end(),
                         [&](const std::string& p) { return p.starts_with(head); });
  };
  EXPECT_GE(count("IP 192.168.99.1.68 > 255.255.255.255.67"), 1) << capture.log();
  EXPECT_GE(count("IP 192.168.99.2.67 >"), 1) << capture.log();
  EXPECT_EQ(count("IP 192.168.99.1.67 >"), 0) << capture.log();

  // The foreign server goes; with no click the window says the start is allowed, and
  // Start serves a device.
  lab.stop(dnsmasq);
  const auto gone = Clock::now();
  ASSERT_TRUE(eventually([&] { return driver_->execute(kStartAllowed, {kFailsafeOk}).get<bool>(); }, 30s))
      << page_text();
  const auto followed = Clock::now() - gone;
  EXPECT_LT(followed, kFollowsWithin)
      << "followed after " << std::chrono::duration_cast<std::chrono::milliseconds>(followed).count()
      << " ms";
  // The refusal went with the block it spoke of: no red "…startup is blocked…" under
  // an enabled Start.
  const auto texts = alerts();
  EXPECT_EQ(std::find(texts.begin(), texts.end(), kBlockText), texts.end()) << page_text();
  std::filesystem::create_directories(ZANTRY_TEST_RESULTS);
  app_->screenshot(std::string(ZANTRY_TEST_RESULTS) + "/scenario-refusal-cleared.png");
  tab("Settings");
  EXPECT_TRUE(shows(kFailsafeOk)) << page_text();
  tab("Connect");
  press("Start");
  ASSERT_TRUE(eventually([&] { return enabled_button("Stop"); })) << page_text();
  const Device phone = sw.add_device("phone", "02:5a:00:00:02:03");
  const std::string phone_events = app_->scratch() + "/phone.events";
  start_udhcpc(lab, phone, "phone", phone_events, {"-T", "1", "-t", "5", "-A", "1"});
  ASSERT_TRUE(eventually(
      [&] { return read_file(phone_events).find(" serverid=192.168.99.1 ") != std::string::npos; }, 30s))
      << read_file(phone_events);
  const json leases = invoke("get_snapshot")["leases"];
  const auto lease = std::find_if(leases.begin(), leases.end(),
                                  [](const json& l) { return l["mac"] == "02:5A:00:00:02:03"; });
  ASSERT_NE(lease, leases.end()) << leases.dump();
  EXPECT_NE(read_file(phone_events).find("bound ip=" + (*lease)["ip"].get<std::string>() + " serverid="),
            std::string::npos)
      << read_file(phone_events);
}

// A cable whose far end is off (or unplugged) carries nothing to listen to, so Start
// says what to do instead of serving.
TEST_F(Failsafe, StartOnACableWithoutCarrierSaysPlugInTheDevice) {
  NetnsLab& lab = app_->lab();
  open();
  ASSERT_TRUE(eventually([&] { return enabled_button("Start"); })) << page_text();
  lab.ip(app_->device(), {"link", "set", "dev0", "down"});
  press("Start");
  const std::string no_cable =
      "No cable on pc0: plug in the device, then press Start. Zantry must first listen on a live cable for "
      "other DHCP servers.";
  ASSERT_TRUE(eventually([&] {
    const auto texts = alerts();
    return std::find(texts.begin(), texts.end(), no_cable) != texts.end();
  })) << page_text();
  // The window sees the dead cable too: Start waits for the device.
  EXPECT_TRUE(eventually([&] {
    return !enabled_button("Start") &&
           page_text().find("Plug in the device first: Zantry listens on a live cable before it serves.") !=
               std::string::npos;
  })) << page_text();
  EXPECT_FALSE(invoke("get_snapshot")["dhcpRunning"].get<bool>());
}

TEST_F(Failsafe, ADefaultRouteThroughTheCableAndALeasedCableAddressEachBlock) {
  NetnsLab& lab = app_->lab();
  open();
  ASSERT_TRUE(eventually([&] { return enabled_button("Start"); })) << page_text();

  lab.ip(app_->pc(), {"route", "add", "default", "via", "192.168.99.254", "dev", "pc0"});
  ASSERT_TRUE(eventually([&] { return blocked(); })) << page_text();
  EXPECT_EQ(connect_checks()["Default route"], "default route goes out this interface — blocks")
      << page_text();
  lab.ip(app_->pc(), {"route", "delete", "default"});
  ASSERT_TRUE(eventually([&] { return enabled_button("Start"); })) << page_text();

  // The same address, now with a lifetime: leased from someone else's DHCP server.
  lab.ip(app_->pc(),
         {"addr", "change", "192.168.99.1/24", "dev", "pc0", "valid_lft", "600", "preferred_lft", "600"});
  ASSERT_TRUE(eventually([&] { return blocked(); })) << page_text();
  EXPECT_EQ(connect_checks()["OS DHCP lease"],
            "this interface holds a lease from another DHCP server — blocks")
      << page_text();
  EXPECT_FALSE(invoke("get_snapshot")["dhcpRunning"].get<bool>());
}

// A foreign server that answers a DISCOVER seconds late, as one does that tests an
// address before it offers it, stays on the cable after Start's refusal. The snapshot
// after the refusal and the polls listen for less than it takes, yet the window shows
// the block for the whole watch; once the server has ended, with no click, it says that
// the start is allowed.
struct LateServerCase {
  const char* name;
  std::function<pid_t(NetnsLab&, const Device&)> start;
};

class LateForeignServer : public Failsafe, public ::testing::WithParamInterface<LateServerCase> {};

// Longer than dnsmasq's ~30 s between re-tests of the address it offers.
constexpr auto kWatch = 40s;

TEST_P(LateForeignServer, TheBlockStandsForTheWholeWatchAndGoesWithTheServer) {
  NetnsLab& lab = app_->lab();
  Switch sw(lab, app_->device(), "dev0");
  const Device foreign = add_host_at_2(sw, "foreign", "02:5a:00:00:03:01");
  open();
  ASSERT_TRUE(eventually([&] { return enabled_button("Start"); })) << page_text();
  // Started after the program's own first check, so the probe's address is new to it.
  const pid_t server = GetParam().start(lab, foreign);

  driver_->execute(kWatchConnectTab);
  press("Start");
  json seen;
  const auto shown_block = [&] {
    seen = driver_->execute("return window.__zantrySeen;");
    return std::any_of(seen["alerts"].begin(), seen["alerts"].end(), probe_block);
  };
  ASSERT_TRUE(eventually(shown_block)) << seen.dump(1);
  std::this_thread::sleep_for(kWatch);
  seen = driver_->execute("return window.__zantrySeen;");
  const auto& alerts = seen["alerts"];
  const auto first = std::find_if(alerts.begin(), alerts.end(), probe_block);
  EXPECT_TRUE(std::all_of(first, alerts.end(), probe_block)) << "the block lifted while the server ran\n"
                                                             << seen.dump(1);
  EXPECT_TRUE(blocked()) << page_text();
  EXPECT_EQ(driver_->execute("return document.body.textContent.includes('Failsafe OK');").get<bool>(), false)
      << page_text();

  lab.stop(server);
  const auto gone = Clock::now();
  ASSERT_TRUE(eventually([&] { return driver_->execute(kStartAllowed, {kFailsafeOk}).get<bool>(); }, 60s))
      << page_text();
  const auto followed = Clock::now() - gone;
  const auto followed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(followed).count();
  fmt::print("{}: the window followed {} ms after the server ended\n", GetParam().name, followed_ms);
  EXPECT_LT(followed, kFollowsWithin) << "followed after " << followed_ms << " ms";
  tab("Settings");
  EXPECT_TRUE(shows(kFailsafeOk)) << page_text();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LateForeignServer,
    ::testing::Values(
        // With its defaults: about every 30 s it pings the address it offers again, and
        // answers that DISCOVER 3 s late.
        LateServerCase{"dnsmasq",
                       [](NetnsLab& lab, const Device& d) {
                         return start_dnsmasq(lab, d, "192.168.99.100,192.168.99.150,255.255.255.0,2m", true);
                       }},
        LateServerCase{"offers_after_4500ms",
                       [](NetnsLab& lab, const Device& d) {
                         return start_late_dhcp_server(lab, d, "192.168.99.2", "192.168.99.100", 4500ms);
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantry::testing
