/*
 * Builds what sits on the far side of a test's cable on top of a NetnsLab. A Switch turns a
 * namespace into a bridge and hangs each new device namespace off it by a veth of its own.
 * start_udhcpc runs the DHCP client inside a device's namespace through the lab's spawn, and
 * device_address reads back the address the interface holds. File names come from the lab's
 * scratch folder and the unique interface name, so each client's pid and log files belong to its
 * interface alone.
 */
#include "tests/netns/lab_peers.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "platform/process.h"

namespace zantry::testing {

std::string program(std::string_view name) {
  auto path = platform::find_system_program(name);
  // The message names the setup script, so a failing test says how to get the program.
  if (!path) throw std::runtime_error(fmt::format("{} is missing (run scripts/setup)", name));
  return *path;
}

Switch::Switch(NetnsLab& lab, std::string ns, const std::string& uplink) : lab_(lab), ns_(std::move(ns)) {
  lab_.add_bridge(ns_, "br0");
  lab_.enslave(ns_, uplink, "br0");
}

Device Switch::add_device(const std::string& tag, const std::optional<std::string>& mac) {
  Device device{lab_.add_namespace(tag), NetnsLab::unique_ifname("zd")};
  // Ports are numbered per switch: p0 for the first device, p1 for the next. The veth must exist
  // in ns_ before it can be enslaved to br0.
  const std::string port = fmt::format("p{}", ports_++);
  lab_.add_veth(device.ns, device.ifname, ns_, port);
  lab_.enslave(ns_, port, "br0");
  // When no MAC is given, the interface keeps the address it was created with.
  if (mac) lab_.ip(device.ns, {"link", "set", device.ifname, "address", *mac});
  return device;
}

pid_t start_udhcpc(NetnsLab& lab, const Device& device, const std::string& hostname,
                   const std::string& events, const std::vector<std::string>& extra) {
  const std::string base = lab.scratch_dir() + "/udhcpc-" + device.ifname;
  // The client's script finds its event file through ZANTRY_CLIENT_LOG. -f keeps udhcpc in the
  // foreground, so it stays the spawned child that lab.stop() and the lab's destructor reach.
  std::vector<std::string> argv{"/usr/bin/env", "ZANTRY_CLIENT_LOG=" + events, program("udhcpc"), "-f"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // These words come after `extra`, which is why extra options precede the interface options.
  for (const std::string& word : {std::string("-i"), device.ifname, std::string("-s"),
                                  std::string(ZANTRY_CLIENT_SCRIPTS "/udhcpc_script.sh"), std::string("-x"),
                                  "hostname:" + hostname, std::string("-p"), base + ".pid"}) {
    argv.push_back(word);
  }
  return lab.spawn(device.ns, argv, udhcpc_output(lab, device));
}

std::string udhcpc_output(NetnsLab& lab, const Device& device) {
  return lab.scratch_dir() + "/udhcpc-" + device.ifname + ".log";
}

std::string device_address(NetnsLab& lab, const Device& device) {
  std::string out;
  lab.run(device.ns, {program("ip"), "-4", "-o", "addr", "show", "dev", device.ifname}, &out);
  auto at = out.find(" inet ");
  if (at == std::string::npos) return "";
  at += 6;
  return out.substr(at, out.find('/', at) - at);
}

}  // namespace zantry::testing
