// End-to-end LAN scan on a bridge of namespaces made here: one scanner and five hosts
// with chosen hardware addresses, each answering (or not) in its own way. The scan
// runs in the scanner namespace under `ip netns exec`, so that namespace's own hosts
// file names one host by reverse DNS and its resolver points at a dead loopback port:
// nothing leaves the lab.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "components/scan/merge_devices.h"
#include "tests/netns/netns_lab.h"

namespace zantry {
namespace {

using testing::NetnsLab;

// /etc/netns/<ns>/ files, which `ip netns exec` lays over /etc; removed at the end.
class NetnsEtc {
 public:
  explicit NetnsEtc(const std::string& ns) : dir_("/etc/netns/" + ns) {
    std::filesystem::create_directories(dir_);
  }
  ~NetnsEtc() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

 private:
  std::filesystem::path dir_;
};

bool wait_for_ready(const std::string& log) {
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(log);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.find("ready") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::vector<ScanHost> parse_tool_output(const std::string& out) {
  std::vector<ScanHost> hosts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string ip, mac, name, reachable;
    if (!std::getline(f, ip, '\t') || !std::getline(f, mac, '\t') || !std::getline(f, name, '\t') ||
        !std::getline(f, reachable))
      continue;
    auto addr = parse_ipv4(ip);
    if (!addr) continue;
    ScanHost h;
    h.ip = *addr;
    if (mac != "-") h.mac = parse_mac(mac);
    if (name != "-") h.hostname = name;
    if (reachable != "-") h.reachable = reachable == "1";
    hosts.push_back(h);
  }
  return hosts;
}

TEST(ScanNetns, FindsEachKindOfHost) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root and iproute2";
  NetnsLab lab;
  const std::string sw = lab.add_namespace("sw");
  lab.add_bridge(sw, "br0");
  const std::string scanner = lab.add_namespace("scan");
  lab.add_veth(scanner, "eth0", sw, "p0");
  lab.enslave(sw, "p0", "br0");
  lab.add_address(scanner, "eth0", "10.77.0.1/26");

  struct Host {
    const char* tag;
    const char* ip;
    const char* mac;
  };
  const Host hosts[] = {
      {"web", "10.77.0.10", "B8:27:EB:00:00:0A"},     // listens on 80
      {"refuse", "10.77.0.11", "00:03:93:00:00:0B"},  // nothing listens: resets
      {"drop", "10.77.0.12", "00:0C:29:00:00:0C"},    // answers ARP, its IP replies vanish
      {"mdns", "10.77.0.13", "00:15:5D:00:00:0D"},    // names itself by multicast DNS
      {"rdns", "10.77.0.14", "00:00:0C:00:00:0E"},    // named by the scanner's hosts file
  };
  std::map<std::string, std::string> ns;
  for (std::size_t i = 0; i < std::size(hosts); ++i) {
    const auto& h = hosts[i];
    ns[h.tag] = lab.add_namespace(h.tag);
    const std::string port = "p" + std::to_string(i + 1);
    lab.add_veth(ns[h.tag], "eth0", sw, port);
    lab.enslave(sw, port, "br0");
    lab.ip(ns[h.tag], {"link", "set", "eth0", "address", h.mac});
    lab.add_address(ns[h.tag], "eth0", std::string(h.ip) + "/26");
  }
  // Replies to the scanner are discarded, so every probe times out.
  lab.ip(ns["drop"], {"route", "add", "blackhole", "10.77.0.1/32"});

  const std::string web_log = lab.scratch_dir() + "/web.log";
  lab.spawn(ns["web"],
            {"/usr/bin/python3", "-c",
             "import socket,time\n"
             "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
             "s.bind(('0.0.0.0', 80)); s.listen(16); print('ready', flush=True); time.sleep(120)\n"},
            web_log);
  const std::string mdns_log = lab.scratch_dir() + "/mdns.log";
  lab.spawn(ns["mdns"], {"/usr/bin/python3", MDNS_RESPONDER, "10.77.0.13", "mdnshost.local"}, mdns_log);
  ASSERT_TRUE(wait_for_ready(web_log));
  ASSERT_TRUE(wait_for_ready(mdns_log));

  NetnsEtc etc(scanner);
  etc.write("hosts", "127.0.0.1 localhost\n10.77.0.14 printer.lab\n");
  etc.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");

  std::string out;
  const auto start = std::chrono::steady_clock::now();
  int rc = lab.run(scanner, {SCAN_PROBE_TOOL, "10.77.0.1", "255.255.255.192", "100", "500"}, &out);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(rc, 0) << out;
  auto found = merge_devices({}, parse_tool_output(out));

  auto row = [](const char* name, const char* ip, const char* mac, std::optional<bool> reachable,
                const char* maker) {
    return ScanHost{name ? std::optional<std::string>(name) : std::nullopt,
                    maker ? std::optional<std::string>(maker) : std::nullopt, *parse_ipv4(ip),
                    mac ? parse_mac(mac) : std::nullopt, reachable};
  };
  std::vector<ScanHost> want{
      row("zantry-host", "10.77.0.1", nullptr, std::nullopt, nullptr),
      row(nullptr, "10.77.0.10", "B8:27:EB:00:00:0A", true, "Raspberry Pi"),
      row(nullptr, "10.77.0.11", "00:03:93:00:00:0B", true, "Apple"),
      row(nullptr, "10.77.0.12", "00:0C:29:00:00:0C", false, "VMware"),
      row("mdnshost.local", "10.77.0.13", "00:15:5D:00:00:0D", true, "Microsoft"),
      row("printer.lab", "10.77.0.14", "00:00:0C:00:00:0E", true, "Cisco"),
  };
  ASSERT_EQ(found.size(), want.size()) << out;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(found[i], want[i]) << "row " << i << "\n" << out;
  // Far above the sum of the stages' time-outs, so that only a stage without one fails it.
  EXPECT_LT(took, std::chrono::seconds(60)) << "the stages are bounded by their time-outs";
}

// The scanner has a default route out of another interface, where a responder would
// claim the scanned host under a wrong name: the query must leave by the scanned one.
TEST(ScanNetns, MulticastQueriesLeaveByTheScannedInterface) {
  if (!NetnsLab::available()) GTEST_SKIP() << "needs root and iproute2";
  NetnsLab lab;
  const std::string scanner = lab.add_namespace("scan");
  const std::string other = lab.add_namespace("other");
  const std::string side = lab.add_namespace("side");
  lab.add_veth(scanner, "a0", other, "eth0");
  lab.add_veth(scanner, "b0", side, "eth0");
  lab.add_address(scanner, "a0", "10.78.1.1/24");
  lab.add_address(other, "eth0", "10.78.1.2/24");
  lab.ip(scanner, {"route", "add", "default", "via", "10.78.1.2"});
  lab.add_address(scanner, "b0", "10.78.2.1/28");
  lab.add_address(side, "eth0", "10.78.2.5/28");

  const std::string wrong_log = lab.scratch_dir() + "/wrong.log";
  const std::string right_log = lab.scratch_dir() + "/right.log";
  lab.spawn(other, {"/usr/bin/python3", MDNS_RESPONDER, "10.78.1.2", "wrong.local", "10.78.2.5"}, wrong_log);
  lab.spawn(side, {"/usr/bin/python3", MDNS_RESPONDER, "10.78.2.5", "side.local"}, right_log);
  ASSERT_TRUE(wait_for_ready(wrong_log));
  ASSERT_TRUE(wait_for_ready(right_log));
  NetnsEtc etc(scanner);
  etc.write("hosts", "127.0.0.1 localhost\n");
  etc.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");

  std::string out;
  ASSERT_EQ(lab.run(scanner, {SCAN_PROBE_TOOL, "10.78.2.1", "255.255.255.240", "100", "500"}, &out), 0)
      << out;
  auto found = parse_tool_output(out);
  auto it = std::find_if(found.begin(), found.end(), [](const ScanHost& h) {
    return h.ip == Ipv4Addr{10, 78, 2, 5};
  });
  ASSERT_NE(it, found.end()) << out;
  EXPECT_EQ(it->hostname, "side.local") << out;
}

}  // namespace
}  // namespace zantry
