/*
 * Starts the processes on the far side of the cable, each inside a namespace of one NetnsLab
 * through lab.spawn, with its output in a log in the lab's scratch folder. The starters for
 * dnsmasq, the late DHCP server, the multicast DNS responder, tcpdump and the update server block
 * in wait_for_line until their log shows a ready line, throwing with the log's text after 30 s.
 * The two DHCP client starters return at once. Capture and UpdateServer keep the lab, their log
 * path and the pid; their readers reread the whole log on each call and keep only the lines with
 * one prefix.
 */
#include "tests/app/scenarios/peers.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/process.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;

// Rereads the whole log on each poll; the exception carries the log's text, so a start that fails
// shows why.
void wait_for_line(const std::string& log, const std::string& line, const std::string& what) {
  if (!eventually([&] { return read_file(log).find(line) != std::string::npos; }, 30s)) {
    throw std::runtime_error(fmt::format("{} did not start: {}", what, read_file(log)));
  }
}

}  // namespace

pid_t start_dhclient(NetnsLab& lab, const Device& device, const std::string& hostname) {
  const std::string base = lab.scratch_dir() + "/dhclient-" + device.ifname;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // dhclient reads it.
  std::ofstream(base + ".conf") << fmt::format("send host-name \"{}\";\nrequest subnet-mask, routers;\n",
                                               hostname);
  // -d keeps dhclient in the foreground as a child of the lab. The script, lease file and pid file
  // all live in the scratch folder, so the system's own are not used.
  return lab.spawn(device.ns,
                   {program("dhclient"), "-d", "-4", "-v", "-cf", base + ".conf", "-sf",
                    ZANTRY_CLIENT_SCRIPTS "/dhclient_script.sh", "-lf", base + ".leases", "-pf",
                    base + ".pid", device.ifname},
                   base + ".log");
}

pid_t start_dhcpcd(NetnsLab& lab, const Device& device, const std::string& hostname,
                   std::vector<std::string>& cleanup) {
  const std::string base = lab.scratch_dir() + "/dhcpcd-" + device.ifname;
  // clientid sends a client identifier; noarp skips the address probe; noipv4ll stops it from
  // falling back to a link-local address.
  std::ofstream(base + ".conf") << "clientid\nnoarp\nnoipv4ll\n";
  // Its files are keyed on the interface name, which is unique here.
  cleanup.push_back("/var/lib/dhcpcd/" + device.ifname);
  // For interface dev0, the prefix "/run/dhcpcd/dev0" covers every file in /run/dhcpcd whose name
  // begins with dev0.
  cleanup.push_back("/run/dhcpcd/" + device.ifname);
  return lab.spawn(
      device.ns,
      {program("dhcpcd"), "-B", "-f", base + ".conf", "-c", "/bin/true", "-4", "-h", hostname, device.ifname},
      base + ".log");
}

void remove_by_prefix(const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    // For "/run/dhcpcd/dev0" the folder scanned is /run/dhcpcd, and entries are matched on their
    // full path.
    const std::filesystem::path folder = std::filesystem::path(prefix).parent_path();
    std::error_code ec;
    // Because of the error_code, a missing folder gives an empty loop instead of throwing, and a
    // failed removal is ignored.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().string().starts_with(prefix)) std::filesystem::remove(entry.path(), ec);
    }
  }
}

pid_t start_dnsmasq(NetnsLab& lab, const Device& device, const std::string& range, bool ping) {
  const std::string base = lab.scratch_dir() + "/dnsmasq-" + device.ifname;
  // --conf-file=/dev/null leaves the system's configuration out, --port=0 turns off DNS,
  // --leasefile-ro writes no lease file, and --log-facility=- logs to stderr for wait_for_line to
  // read.
  std::vector<std::string> argv{program("dnsmasq"),
                                "--no-daemon",
                                "--conf-file=/dev/null",
                                "--leasefile-ro",
                                "--port=0",
                                "--dhcp-range=" + range,
                                "--interface=" + device.ifname,
                                "--pid-file=" + base + ".pid",
                                "--log-dhcp",
                                "--log-facility=-"};
  if (!ping) argv.push_back("--no-ping");
  const pid_t pid = lab.spawn(device.ns, argv, base + ".log");
  wait_for_line(base + ".log", "DHCP, IP range", "dnsmasq");
  return pid;
}

pid_t start_late_dhcp_server(NetnsLab& lab, const Device& device, const std::string& server_ip,
                             const std::string& first_ip, std::chrono::milliseconds delay) {
  const std::string log = lab.scratch_dir() + "/late-dhcp-" + device.ifname + ".log";
  const pid_t pid = lab.spawn(device.ns,
                              {program("python3"), ZANTRY_LATE_DHCP_SERVER, device.ifname, server_ip,
                               first_ip, fmt::format("{:.3f}", std::chrono::duration<double>(delay).count())},
                              log);
  wait_for_line(log, "ready", "the late DHCP server");
  return pid;
}

void start_mdns_responder(NetnsLab& lab, const Device& device, const std::string& address,
                          const std::string& name) {
  const std::string log = lab.scratch_dir() + "/mdns-" + device.ifname + ".log";
  // The pid is not kept; the responder ends with the lab.
  lab.spawn(device.ns, {program("python3"), ZANTRY_MDNS_RESPONDER, address, name}, log);
  wait_for_line(log, "ready", "the multicast DNS responder");
}

Capture::Capture(NetnsLab& lab, const std::string& ns, const std::string& ifname, const std::string& filter)
    : lab_(lab), log_(lab.scratch_dir() + "/capture-" + ifname + ".log") {
  pid_ =
      lab_.spawn(ns, {program("tcpdump"), "-i", ifname, "-n", "-t", "-l", "--immediate-mode", filter}, log_);
  wait_for_line(log_, "listening on", "tcpdump");
}

// SIGINT lets tcpdump end in its usual way.
Capture::~Capture() { lab_.stop(pid_, SIGINT); }

std::vector<std::string> Capture::packets() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log_));
  for (std::string line; std::getline(in, line);) {
    // Keeps IPv4 packet lines only; the "listening on" banner and other lines are dropped.
    if (line.starts_with("IP ")) lines.push_back(line);
  }
  return lines;
}

UpdateServer::UpdateServer(NetnsLab& lab, const std::string& ns, const std::string& cert_dir, int port,
                           const std::string& manifest_path, const std::string& manifest)
    : lab_(lab), log_(lab.scratch_dir() + "/update-server.log") {
  const std::string file = lab.scratch_dir() + "/latest.json";
  std::ofstream(file) << manifest;
  pid_ = lab.spawn(ns,
                   {program("python3"), ZANTRY_UPDATE_SERVER, cert_dir + "/server.pem",
                    cert_dir + "/server.key", std::to_string(port), manifest_path, file},
                   log_);
  wait_for_line(log_, "ready", "the update server");
}

void UpdateServer::stop() {
  // Marking the pid -1 makes a second stop() do nothing.
  if (pid_ > 0) lab_.stop(pid_);
  pid_ = -1;
}

std::vector<std::string> UpdateServer::requests() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log_));
  for (std::string line; std::getline(in, line);) {
    // Strips the four characters "GET " and keeps the rest of the line.
    if (line.starts_with("GET ")) lines.push_back(line.substr(4));
  }
  return lines;
}

}  // namespace zantry::testing
