// What stands on the far side of the program's cable in the scenarios: a switch with
// devices behind it, real DHCP clients with their own scripts and lease files (never the
// system's, so the machine's /etc/resolv.conf stays as it is), a foreign DHCP server, a
// packet capture on a device's interface, a multicast DNS responder and an HTTPS update
// server with a certificate authority made for the run.
//
// Everything lives in the namespaces of one NetnsLab and ends with it. Build and use
// from the test's thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/netns/netns_lab.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {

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
// ip=…") are appended to `events`. Extra words go before the interface options. Ends
// with the lab, or earlier by lab.stop().
pid_t start_udhcpc(NetnsLab& lab, const Device& device, const std::string& hostname,
                   const std::string& events, const std::vector<std::string>& extra = {});

// dhclient and dhcpcd in the foreground, each sending a host name; both put the
// client's address on the interface. Their files live in the lab's scratch folder, but
// dhcpcd keeps its lease, pid and sockets in system folders under the interface's name:
// that name's prefixes there are added to `cleanup` (see remove_by_prefix).
pid_t start_dhclient(NetnsLab& lab, const Device& device, const std::string& hostname);
pid_t start_dhcpcd(NetnsLab& lab, const Device& device, const std::string& hostname,
                   std::vector<std::string>& cleanup);

// Removes every file whose path starts with one of `prefixes`.
void remove_by_prefix(const std::vector<std::string>& prefixes);

// The device's first IPv4 address on its interface, "" when it has none.
std::string device_address(NetnsLab& lab, const Device& device);

// dnsmasq serving `range` (dnsmasq's --dhcp-range form) on the device's interface, which
// must carry an address in it; returns its pid once it serves. Without `ping` it offers
// at once; with it (dnsmasq's default) it pings an address before it offers it. Ends
// with the lab, or earlier by lab.stop().
pid_t start_dnsmasq(NetnsLab& lab, const Device& device, const std::string& range, bool ping = false);

// A DHCP server that offers `delay` after every DISCOVER, as one that tests every address
// before it offers it, on the device's interface (which carries `server_ip`), giving
// addresses from `first_ip` on; returns its pid once it listens. Ends with the lab, or
// earlier by lab.stop().
pid_t start_late_dhcp_server(NetnsLab& lab, const Device& device, const std::string& server_ip,
                             const std::string& first_ip, std::chrono::milliseconds delay);

// A multicast DNS responder on the device that names `address` `name`.
void start_mdns_responder(NetnsLab& lab, const Device& device, const std::string& address,
                          const std::string& name);

// tcpdump on one interface with a filter, one line a packet, ready once it listens.
class Capture {
 public:
  Capture(NetnsLab& lab, const std::string& ns, const std::string& ifname, const std::string& filter);
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture();

  // The packet lines so far ("IP 192.168.99.2.67 > 255.255.255.255.68: …").
  std::vector<std::string> packets() const;
  std::string log() const { return read_file(log_); }

 private:
  NetnsLab& lab_;
  std::string log_;
  pid_t pid_ = -1;
};

// The HTTPS update server on 127.0.0.1:`port` of `ns`, answering the manifest path with
// `manifest` (a JSON text) and recording each request's path in its log.
class UpdateServer {
 public:
  UpdateServer(NetnsLab& lab, const std::string& ns, const std::string& cert_dir, int port,
               const std::string& manifest_path, const std::string& manifest);
  std::vector<std::string> requests() const;
  // Ends the server: the port then refuses.
  void stop();

 private:
  NetnsLab& lab_;
  std::string log_;
  pid_t pid_ = -1;
};

}  // namespace zantry::testing
