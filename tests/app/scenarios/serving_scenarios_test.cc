// Serving devices on the cable, as a user does it from the window: choose the cable,
// press Start, watch the devices arrive, press Stop; with one device, with many of
// every kind, and with the cable pulled out while serving.
#include <signal.h>

#include <algorithm>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/app/scenarios/scenario.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The page asks for a snapshot every 2 s while the server runs; the watcher lists the
// interfaces every 2 s. The slack covers the driver's own round trips on a busy machine.
constexpr auto kPollPeriod = 2000ms;
constexpr auto kWatcherPeriod = 2000ms;
constexpr auto kSlack = 2000ms;

const std::vector<std::string> kQuickRetries = {"-T", "1", "-t", "5", "-A", "1"};

const std::string kLookingHint = "Looking for other DHCP servers on this cable…";

// Records, from inside the page, each change of the pair (Connect tab's status line,
// whether the Start hint that the check is listening shows), as "status|hint" texts.
constexpr const char* kWatchStartHint = R"js(
const [hint] = arguments;
window.__zantryStart = [];
const look = () => {
  const heading = [...document.querySelectorAll("h1")].find((h) => h.textContent === "Connect");
  const status = heading?.parentElement?.querySelector('[role="status"]')?.textContent ?? "";
  const shown = [...document.querySelectorAll("span")].some((s) => s.textContent === hint && !s.closest("[hidden]"));
  const state = `${status}|${shown}`;
  if (window.__zantryStart.at(-1) !== state) window.__zantryStart.push(state);
};
new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
look();
)js";

class Serving : public Scenario {
 protected:
  // The cable as the device sees it: the lab's own device end.
  Device cable_device() const { return {app_->device(), "dev0"}; }

  bool running() { return enabled_button("Stop"); }
  // The whole text of the element that holds the keyboard's focus; "" on the page body.
  std::string focused_text() {
    return driver_
        ->execute("const e = document.activeElement; return !e || e === document.body ? '' : e.textContent;")
        .get<std::string>();
  }

  std::map<std::string, std::size_t> count_column(const Rows& rows, std::size_t column) {
    std::map<std::string, std::size_t> counts;
    for (const auto& row : rows) ++counts[row.at(column)];
    return counts;
  }
};

TEST_F(Serving, OneDeviceIsListedWithinAPollAndStopEndsItsService) {
  NetnsLab& lab = app_->lab();
  // An office network on another interface comes first in the list; the user picks the cable.
  const std::string office = lab.add_namespace("office");
  lab.add_veth(app_->pc(), "eth0", office, "o0");
  lab.add_address(app_->pc(), "eth0", "10.80.0.7/24");
  const Device device = cable_device();
  lab.ip(device.ns, {"link", "set", device.ifname, "address", "02:5a:00:00:00:0a"});

  open();
  EXPECT_EQ(invoke("get_snapshot")["pool"]["interfaceName"], "eth0");
  choose("iface", "pc0 — 192.168.99.1");
  EXPECT_EQ(invoke("get_snapshot")["pool"]["interfaceName"], "pc0");
  driver_->execute(kWatchStartHint, {kLookingHint});
  press("Start");
  ASSERT_TRUE(eventually([&] { return running(); })) << page_text();
  // Start listens for other servers for seconds on this quiet cable, and says so until
  // its answer; the hint has gone once the status says "Running".
  ASSERT_TRUE(eventually([&] { return shows("Running", 0ms); })) << page_text();
  const auto seen = driver_->execute("return window.__zantryStart;").get<std::vector<std::string>>();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Stopped|true"), seen.end()) << fmt::format("{}", seen);
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& s) {
    return s.starts_with("Running") && s.ends_with("|true");
  })) << fmt::format("{}", seen);
  EXPECT_TRUE(seen.back().starts_with("Running") && seen.back().ends_with("|false"))
      << fmt::format("{}", seen);

  Capture capture(lab, device.ns, device.ifname, "udp and (port 67 or port 68)");
  const std::string events = app_->scratch() + "/field-cam.events";
  const pid_t client = start_udhcpc(lab, device, "field-cam", events, kQuickRetries);
  ASSERT_TRUE(
      eventually([&] { return read_file(events).find("bound ip=192.168.99.10") != std::string::npos; }, 30s))
      << read_file(events);
  const auto acked = Clock::now();
  const Rows want{{"192.168.99.10", "02:5A:00:00:00:0A", "field-cam"}};
  ASSERT_TRUE(eventually([&] { return device_rows() == want; }, kPollPeriod + kSlack + 3s)) << page_text();
  const auto listed = Clock::now() - acked;
  EXPECT_LT(listed, kPollPeriod + kSlack)
      << "listed after " << std::chrono::duration_cast<std::chrono::milliseconds>(listed).count() << " ms";
  EXPECT_EQ(device_address(lab, device), "192.168.99.10");

  press("Stop");
  ASSERT_TRUE(eventually([&] { return enabled_button("Start"); })) << page_text();
  EXPECT_TRUE(device_rows().empty());
  const auto snap = invoke("get_snapshot");
  EXPECT_FALSE(snap["dhcpRunning"].get<bool>());
  EXPECT_TRUE(snap["leases"].empty()) << snap.dump();

  // SIGUSR1 makes udhcpc renew by unicast at once; nobody answers any more.
  auto from = [&](const std::string& source) {
    const auto packets = capture.packets();
    return std::count_if(packets.begin(), packets.end(),
                         [&](const std::string& p) { return p.starts_with("IP " + source + " >"); });
  };
  const auto answers = from("192.168.99.1.67");
  const auto requests = from("192.168.99.10.68");
  EXPECT_GE(answers, 2) << capture.log();  // the offer and the acknowledgement
  ::kill(client, SIGUSR1);
  ASSERT_TRUE(eventually([&] { return from("192.168.99.10.68") > requests; })) << capture.log();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(from("192.168.99.1.67"), answers) << capture.log();
  EXPECT_EQ(read_file(events).find("renew"), std::string::npos) << read_file(events);
}

TEST_F(Serving, ThreeKindsOfClientThenTwentyMoreEachListedOnce) {
  NetnsLab& lab = app_->lab();
  Switch sw(lab, app_->device(), "dev0");
  struct Client {
    Device device;
    std::string hostname;
  };
  std::vector<Client> clients;
  auto add = [&](const std::string& tag, const std::string& hostname) {
    clients.push_back({sw.add_device(tag, fmt::format("02:5a:00:00:01:{:02x}", clients.size())), hostname});
    return clients.back().device;
  };
  const Device busybox = add("bb", "busybox-cam");
  const Device isc = add("isc", "isc-laptop");
  const Device sensor = add("dcd", "dhcpcd-sensor");
  std::vector<Device> many;
  for (int i = 0; i < 20; ++i) many.push_back(add(fmt::format("n{}", i), fmt::format("node-{:02}", i)));

  open();
  press("Start");
  ASSERT_TRUE(eventually([&] { return running(); })) << page_text();
  start_udhcpc(lab, busybox, "busybox-cam", app_->scratch() + "/bb.events", kQuickRetries);
  start_dhclient(lab, isc, "isc-laptop");
  start_dhcpcd(lab, sensor, "dhcpcd-sensor", cleanup_);
  ASSERT_TRUE(eventually([&] { return device_rows().size() == 3; }, 40s)) << page_text() << program_log();
  for (std::size_t i = 0; i < many.size(); ++i) {
    start_udhcpc(lab, many[i], fmt::format("node-{:02}", i), app_->scratch() + fmt::format("/n{}.events", i),
                 kQuickRetries);
  }
  ASSERT_TRUE(eventually([&] { return device_rows().size() == clients.size(); }, 60s)) << page_text();

  const Rows rows = device_rows();
  for (const auto& [ip, n] : count_column(rows, 0)) EXPECT_EQ(n, 1u) << ip << " given twice";
  for (const auto& [mac, n] : count_column(rows, 1)) EXPECT_EQ(n, 1u) << mac << " listed twice";
  // Every client is listed once under its own name, at the address it holds.
  for (const auto& client : clients) {
    auto row =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.at(2) == client.hostname; });
    ASSERT_NE(row, rows.end()) << client.hostname;
    EXPECT_TRUE(eventually([&] { return device_address(lab, client.device) == row->at(0); }))
        << client.hostname << " holds " << device_address(lab, client.device) << ", listed " << row->at(0);
  }

  // The Scan tab's table is the snapshot's merged host list: the same hosts.
  tab("Scan");
  auto sorted = [](Rows r, std::size_t columns) {
    for (auto& row : r) row.resize(columns);
    std::sort(r.begin(), r.end());
    return r;
  };
  EXPECT_EQ(sorted(scan_rows(), 3), sorted(rows, 3));
  const auto snap = invoke("get_snapshot");
  Rows hosts;
  for (const auto& h : snap["scanHosts"]) {
    hosts.push_back(
        {h["ip"].get<std::string>(), h.value("mac", std::string()), h.value("hostname", std::string())});
  }
  EXPECT_EQ(sorted(hosts, 3), sorted(rows, 3));
}

TEST_F(Serving, APulledCableLeavesTheListsAndANewOneIsServedAgain) {
  NetnsLab& lab = app_->lab();
  const Device device = cable_device();
  open();
  press("Start");
  ASSERT_TRUE(eventually([&] { return running(); })) << page_text();
  pid_t client = start_udhcpc(lab, device, "first-cam", app_->scratch() + "/first.events", kQuickRetries);
  ASSERT_TRUE(eventually([&] { return device_rows().size() == 1; }, 30s)) << page_text();

  lab.ip(app_->pc(), {"link", "delete", "pc0"});
  const auto pulled = Clock::now();
  auto listed = [&] { return invoke("list_interfaces").dump().find("\"pc0\"") != std::string::npos; };
  ASSERT_TRUE(eventually([&] { return !listed(); }, kWatcherPeriod + kSlack))
      << invoke("list_interfaces").dump();
  const auto gone = Clock::now() - pulled;
  EXPECT_LT(gone, kWatcherPeriod + kSlack);
  // The window follows at its next snapshot: the Settings tab's list of interfaces.
  tab("Settings");
  EXPECT_TRUE(eventually([&] { return shows("Network interfaces\nnone found", 0ms); }, kPollPeriod + kSlack))
      << page_text();
  EXPECT_NE(app_->app_pid(), 0) << "the program ended";

  tab("Connect");
  if (running()) press("Stop");
  ASSERT_TRUE(eventually([&] { return !running(); })) << page_text();
  EXPECT_FALSE(invoke("get_snapshot")["dhcpRunning"].get<bool>());
  lab.stop(client);

  // A new cable under the same name.
  lab.add_veth(app_->pc(), "pc0", device.ns, device.ifname);
  lab.add_address(app_->pc(), "pc0", "192.168.99.1/24");
  ASSERT_TRUE(eventually([&] { return enabled_button("Start"); }, kWatcherPeriod + kPollPeriod + kSlack + 5s))
      << page_text();
  press("Start");
  ASSERT_TRUE(eventually([&] { return running(); })) << page_text();
  client = start_udhcpc(lab, device, "second-cam", app_->scratch() + "/second.events", kQuickRetries);
  ASSERT_TRUE(eventually(
      [&] {
        const Rows rows = device_rows();
        return rows.size() == 1 && rows[0].at(2) == "second-cam";
      },
      30s))
      << page_text();
}

// The switch at the device end is plugged into an office network while the cable is
// out: on the replug the program answers nothing, hears the office's server, and stops
// by itself; the window says why, with the block, and no Stop is needed.
TEST_F(Serving, AForeignServerHeardWhileServingStopsItWithTheBlockShown) {
  NetnsLab& lab = app_->lab();
  Switch sw(lab, app_->device(), "dev0");
  const Device office = add_host_at_2(sw, "office", "02:5a:00:00:03:01");
  open();
  choose("iface", "pc0 — 192.168.99.1");
  press("Start");
  ASSERT_TRUE(eventually([&] { return running(); })) << page_text();
  // As a keyboard user has it, on Stop.
  driver_->execute(
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Stop')?.focus();");
  ASSERT_EQ(focused_text(), "Stop");

  lab.ip(app_->device(), {"link", "set", "dev0", "down"});
  const pid_t dnsmasq = start_dnsmasq(lab, office, "192.168.99.100,192.168.99.150,255.255.255.0,2m", true);
  lab.ip(app_->device(), {"link", "set", "dev0", "up"});
  // Sharing was never on, so the text does not speak of it.
  const std::string stopped =
      "DHCP stopped: another DHCP server (192.168.99.2) answers on pc0. Start works again once it has gone.";
  ASSERT_TRUE(eventually([&] { return shows(stopped, 0ms); }, 60s)) << page_text();
  EXPECT_TRUE(shows("Startup blocked", 0ms)) << page_text();
  EXPECT_FALSE(running()) << page_text();
  // The focus stays where the user left it: on the control that took Stop's place, or
  // on the text that says why.
  const std::string focused = focused_text();
  EXPECT_TRUE(focused == "Start" || focused == stopped) << "the focus is on " << focused;
  const auto snap = invoke("get_snapshot");
  EXPECT_FALSE(snap["dhcpRunning"].get<bool>());
  EXPECT_EQ(snap["failsafeDetails"]["dhcpProbe"], "foreign-server") << snap.dump();
  EXPECT_TRUE(snap["leases"].empty()) << snap.dump();
  app_->screenshot(std::string(ZANTRY_TEST_RESULTS) + "/scenario-stopped-by-a-foreign-server.png");

  // The office server goes: the text goes with the poll that shows the check passing.
  lab.stop(dnsmasq);
  ASSERT_TRUE(eventually([&] { return !shows("Startup blocked", 0ms); }, 60s)) << page_text();
  EXPECT_FALSE(shows(stopped, 0ms)) << page_text();
  EXPECT_TRUE(enabled_button("Start")) << page_text();
}

}  // namespace
}  // namespace zantry::testing
