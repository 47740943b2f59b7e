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

#include "tests/netns/lab_peers.h"
#include "tests/netns/netns_lab.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {

// dhclient and dhcpcd in the foreground, each sending a host name; both put the
// client's address on the interface. Their files live in the lab's scratch folder, but
// dhcpcd keeps its lease, pid and sockets in system folders under the interface's name:
// that name's prefixes there are added to `cleanup` (see remove_by_prefix).
pid_t start_dhclient(NetnsLab& lab, const Device& device, const std::string& hostname);
pid_t start_dhcpcd(NetnsLab& lab, const Device& device, const std::string& hostname,
                   std::vector<std::string>& cleanup);

// Removes every file whose path starts with one of `prefixes`.
void remove_by_prefix(const std::vector<std::string>& prefixes);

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
