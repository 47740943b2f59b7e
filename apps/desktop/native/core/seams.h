// Everything the application core needs of the machine, as replaceable functions, so
// the start-up, the watcher and the command bodies run in-process in tests without
// touching this machine's network. The program passes system_seams(); tests pass fakes.
//
// The functions are called from several threads at once (the command thread, the
// interface watcher, task-pool threads) and must be safe for that. The watcher keeps a
// copy for ever, so whatever a function captures must live as long as the process.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/commands/url_opener.h"
#include "common/ipv4.h"
#include "components/dhcp/dhcp_server.h"
#include "components/failsafe/address_probe.h"
#include "components/failsafe/dhcp_probe.h"
#include "components/failsafe/failsafe_check.h"
#include "components/failsafe/net_interface.h"
#include "components/profiles/profile_store.h"
#include "components/scan/scan_host.h"
#include "components/scan/scan_options.h"
#include "components/sharing/share_manager.h"
#include "components/update/update_check.h"
#include "platform/link_carrier.h"

namespace zantry {

struct CoreSeams {
  // The machine's IPv4 interfaces (list_ipv4_interfaces).
  std::function<std::vector<NetInterface>()> list_interfaces;
  // The interface that carries the default route (default_route_interface).
  std::function<std::optional<std::string>()> default_route;
  // One fail-safe check (run_failsafe_check); probes only when the check asks for it.
  std::function<FailsafeReport(const FailsafeCheck&)> failsafe_check;
  UrlOpener open_url;
  // The update check for a running version (run_update_check); never fails.
  std::function<UpdateInfo(std::string_view current_version)> check_update;
  // One LAN scan (scan_lan); the error is a pool thread that could not start.
  std::function<std::expected<std::vector<ScanHost>, std::string>(Ipv4Addr address, Ipv4Addr netmask,
                                                                  const ScanOptions& options)>
      scan;
  // The share manager of a fresh start, with its backend (new_share_manager).
  std::function<ShareManager()> new_share_manager;
  // Opens the saved profiles (open_profile_store); on an error start-up goes on with
  // profile_store_after_failed_open.
  std::function<std::expected<ProfileStore, ProfileError>()> open_profiles;
  // Starts the configured server (DhcpServer::start: the real socket on UDP/67).
  std::function<std::expected<void, DhcpError>(DhcpServer&)> start_server;
  // The probe alone, while the server serves (probe_dhcp_servers, listening only while
  // the interface has its carrier): what it heard on the interface within the time-out,
  // and from whom.
  std::function<ProbeResult(const std::string& interface_name, Ipv4Addr server_ip,
                            std::chrono::nanoseconds timeout)>
      serving_probe;
  // The carrier and its carrier-up count (platform::link_carrier_state), which the server
  // thread follows; empty: the system's.
  platform::CarrierLookup link_carrier;
  // Opens ARP on an interface for the check of the pool's server address, beside the
  // probe (platform::open_arp_channel); fails without the right to send ARP. Empty: the
  // system's.
  platform::ArpOpener open_arp;
  // How long that check listens.
  std::chrono::milliseconds address_probe_listen = kAddressProbeListen;
  // How long the server serves between two probes of the cable.
  std::chrono::milliseconds serving_probe_period{15000};
  // How long after a carrier-up (and after Start) the watch probes once more, besides
  // the probe that opens the gate: a switch port that runs spanning tree passes nothing
  // for 2 x 15 s after its link comes up.
  std::chrono::milliseconds link_follow_up{32000};
  // The wall clock, for the check times.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  // The steady clock, for the serving watch's timing.
  std::function<std::chrono::steady_clock::time_point()> steady_clock;
  // The server thread's diagnostics; empty: standard error.
  DhcpServer::LogSink dhcp_log;
  std::chrono::milliseconds watcher_period{2000};
};

// This machine: rtnetlink, the real probe, the real scan and update check, the
// platform's share manager, the user's profiles file, the system clock. The opener is
// the shell's, passed in.
CoreSeams system_seams(UrlOpener open_url);

}  // namespace zantry
