// What the program shows of the cable's network beyond its own leases: the LAN scan of
// the Scan tab, and the read-only status page on the PC's loopback.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/scenarios/scenario.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

// Headless Chromium from Debian, resolving nothing and fetching only what it is given.
const std::vector<std::string> kChromium = {"/usr/bin/chromium",
                                            "--headless",
                                            "--no-sandbox",
                                            "--disable-gpu",
                                            "--no-first-run",
                                            "--disable-background-networking",
                                            "--disable-component-update",
                                            "--disable-sync",
                                            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"};

// Adds nothing to Scenario; the fixture only gives these tests their own suite name.
class Lan : public Scenario {};

TEST_F(Lan, TheScanListsTheDeviceWithItsMakerAndName) {
  NetnsLab& lab = app_->lab();
  const Device device{app_->device(), "dev0"};
  // A card of a maker the table knows, on an address of its own, named by multicast DNS.
  lab.ip(device.ns, {"link", "set", device.ifname, "address", "b8:27:eb:12:34:56"});
  lab.add_address(device.ns, device.ifname, "192.168.99.20/24");
  // Returns only once the responder has logged that it is ready, so the name can be answered
  // before the scan starts.
  start_mdns_responder(lab, device, "192.168.99.20", "fieldcam.local");

  open();
  tab("Scan");
  choose("scan-iface", "pc0 — 192.168.99.1");
  press("Start");
  // A scan can take long, hence the 90 s wait for its "Last scan" line.
  ASSERT_TRUE(shows("Last scan", 90s)) << page_text();
  const Rows rows = scan_rows();
  // The row is found by its address column, not by its place in the list.
  auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.at(0) == "192.168.99.20"; });
  ASSERT_NE(row, rows.end()) << page_text();
  // The MAC address was set in lower case above; the scan shows it in upper case.
  EXPECT_EQ(row->at(1), "B8:27:EB:12:34:56");
  EXPECT_EQ(row->at(2), "fieldcam.local");
  // The maker comes from the first three bytes of the card's address, b8:27:eb.
  EXPECT_EQ(row->at(4), "Raspberry Pi");
  EXPECT_EQ(row->at(6), "Yes");
}

TEST_F(Lan, TheStatusPageOpensThroughTheHandlerShowsTheLeaseAndRefusesForeignHosts) {
  NetnsLab& lab = app_->lab();
  app_->start_dhcp_client("status-cam");
  open();
  press("Start");
  // Waits until the DHCP client started above holds a lease and the window lists it.
  ASSERT_TRUE(eventually([&] { return device_rows().size() == 1; }, 30s)) << page_text();
  const Rows leases = device_rows();

  tab("Settings");
  press("Open web UI");
  const auto opened = app_->wait_opened(1, 30s);
  // Exactly one URL was handed to the handler, and it is the loopback status page.
  ASSERT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:17890"})) << page_text();
  EXPECT_TRUE(shows("Open web UI: http://127.0.0.1:17890")) << page_text();

  // HOME and the user data folder point into the scratch folder, so Chromium writes its profile
  // there and not in the user's home.
  std::vector<std::string> fetch{"/usr/bin/env", "HOME=" + app_->scratch()};
  fetch.insert(fetch.end(), kChromium.begin(), kChromium.end());
  fetch.push_back("--user-data-dir=" + app_->scratch() + "/chromium");
  fetch.push_back("--dump-dom");
  fetch.push_back(opened[0]);
  std::string dom;
  ASSERT_EQ(lab.run(app_->pc(), fetch, &dom), 0) << dom;
  // The lease row is built from the first two columns of the window's lease row, plus the host
  // name sent by the client started above.
  const std::string row = "<tr><td class=\"mono\">" + leases[0][0] + "</td><td class=\"mono\">" +
                          leases[0][1] + "</td><td>status-cam</td></tr>";
  EXPECT_NE(dom.find(row), std::string::npos) << dom;
  EXPECT_NE(dom.find("Running"), std::string::npos) << dom;

  // curl discards the body and prints only the status code; --noproxy keeps proxy settings out.
  // The Host header changes only the name the server sees, not where curl connects.
  auto status_of = [&](const std::string& host) {
    std::string code;
    lab.run(app_->pc(),
            {"/usr/bin/curl", "--noproxy", "*", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
             "Host: " + host, "http://127.0.0.1:17890/"},
            &code);
    return code;
  };
  EXPECT_EQ(status_of("127.0.0.1:17890"), "200");
  EXPECT_EQ(status_of("localhost:17890"), "200");
  EXPECT_EQ(status_of("rebound.example:17890"), "403");
  // The right address with another port is refused too, so the server checks the whole Host value,
  // port included.
  EXPECT_EQ(status_of("127.0.0.1:80"), "403");
}

}  // namespace
}  // namespace zantry::testing
