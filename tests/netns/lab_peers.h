// What stands on the far side of a lab's cable in more than one namespace test: a
// switch with devices behind it, busybox udhcpc with its own script and pid file (never
// the system's, so the machine's /etc/resolv.conf stays as it is), and the address a
// device holds.
//
// Everything lives in the namespaces of one NetnsLab and ends with it. Build and use
// from the test's thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/netns/netns_lab.h"

namespace zantry::testing {

// The path of a system program; throws, naming scripts/setup, when it is missing.
std::string program(std::string_view name);

struct Device {
  std::string ns;
  std::string ifname;  // unique per process: dhcpcd keys its files on it
};

// Turns `ns` into a switch: a bridge with `uplink` (its end of the PC's cable) as its
// first port; every device added joins the bridge by a veth of its own.
class Switch {
 public:
  Switch(NetnsLab& lab, std::string ns, const std::string& uplink);

  // A new device namespace on the switch, its interface up with `mac` when given.
  Device add_device(const std::string& tag, const std::optional<std::string>& mac = std::nullopt);

 private:
  NetnsLab& lab_;
  std::string ns_;
  int ports_ = 0;
};

// busybox udhcpc in the foreground on `device`, sending `hostname`; its events ("bound
// ip=…") are appended to `events`, its own output to udhcpc_output. Extra words go
// before the interface options. Ends with the lab, or earlier by lab.stop().
pid_t start_udhcpc(NetnsLab& lab, const Device& device, const std::string& hostname,
                   const std::string& events, const std::vector<std::string>& extra = {});
// The file start_udhcpc's client on `device` writes its output to.
std::string udhcpc_output(NetnsLab& lab, const Device& device);

// The device's first IPv4 address on its interface, "" when it has none.
std::string device_address(NetnsLab& lab, const Device& device);

}  // namespace zantry::testing
