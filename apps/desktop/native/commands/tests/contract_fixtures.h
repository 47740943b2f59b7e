// The native values behind the golden answer texts in tests/contract/, built from the
// components' own types so the mapping functions and the writers are checked together.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/commands/record_mapping.h"
#include "components/failsafe/failsafe_check.h"
#include "tests/support/every_field_pool.h"

namespace zantry::testing {

inline MacAddr mac(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t e,
                   std::uint8_t f) {
  return MacAddr{{a, b, c, d, e, f}};
}

inline FailsafeDetails fixture_failsafe_details() {
  return FailsafeDetails{.interface_name = "eth1",
                         .server_ip = "192.168.99.1",
                         .route = std::string(route_label(RouteStatus::Absent)),
                         .os_dhcp_hint = false,
                         .dhcp_probe = std::string(probe_label(ProbeOutcome::NoForeignServer)),
                         .checked_at_unix = 1765880000};
}

inline PoolConfig fixture_pool() {
  PoolConfig pool = PoolConfig::default_pool();
  pool.interface_name = "eth1";
  pool.dns = {Ipv4Addr{192, 168, 99, 1}, Ipv4Addr{1, 1, 1, 1}};
  return pool;
}

// An interface without IPv4 keeps stale octets, which must not be written.
inline std::vector<NetInterface> fixture_interfaces() {
  return {
      {"eth1", {192, 168, 99, 1}, {255, 255, 255, 0}, true},
      {"wlan0", {10, 0, 0, 5}, {255, 255, 255, 0}, true},
      {"eth2", {169, 254, 1, 1}, {255, 255, 0, 0}, false},
  };
}

inline std::vector<ActiveLease> fixture_leases() {
  return {
      {"laptop", {192, 168, 99, 10}, mac(0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F)},
      {std::nullopt, {192, 168, 99, 11}, mac(0x00, 0x11, 0x22, 0x33, 0x44, 0x55)},
  };
}

inline std::vector<ScanHost> fixture_scan_hosts() {
  return {
      {"  laptop\t", "Intel", {192, 168, 99, 10}, mac(0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F), true},
      {"   ", std::nullopt, {192, 168, 99, 11}, mac(0x00, 0x11, 0x22, 0x33, 0x44, 0x55), false},
      {std::nullopt,
       "\u00A0Apple, Inc. ",
       {192, 168, 99, 12},
       mac(0xA4, 0x83, 0xE7, 0x01, 0x02, 0x03),
       std::nullopt},
      {std::nullopt, std::nullopt, {192, 168, 99, 13}, std::nullopt, std::nullopt},
  };
}

inline SavedProfile fixture_profile() {
  return SavedProfile{.id = "prof-1765880000123456789",
                      .name = "Bench rig",
                      .pool = {.interface_name = "eth1",
                               .server_ip = {10, 42, 0, 1},
                               .subnet_mask = {255, 255, 255, 0},
                               .gateway = std::nullopt,
                               .dns = {},
                               .range_start = {10, 42, 0, 100},
                               .range_end = {10, 42, 0, 200},
                               .lease_time_secs = 7200}};
}

inline ShareStatusView fixture_share_view() {
  ShareStatusView view;
  view.state = {ShareState::Kind::Off, ""};
  view.state_label = "Off";
  view.downlink = "eth1";
  view.lan_cidr = "192.168.99.0/24";
  return view;
}

inline std::vector<InterfaceDto> interface_rows(const std::vector<NetInterface>& list) {
  std::vector<InterfaceDto> rows;
  for (const auto& nic : list) rows.push_back(interface_to_dto(nic));
  return rows;
}

// A server running on eth1 with two leases, four scan rows and one profile.
inline AppSnapshot fixture_snapshot() {
  AppSnapshot s;
  s.dhcp_running = true;
  s.failsafe_details = fixture_failsafe_details();
  s.suggested_uplink = "wlan0";
  s.pool = pool_to_dto(fixture_pool());
  s.interfaces = interface_rows(fixture_interfaces());
  for (const auto& lease : fixture_leases()) s.leases.push_back(lease_to_dto(lease));
  s.scan_hosts = scan_hosts_to_dto(fixture_scan_hosts(), {});
  s.profiles = {profile_to_dto(fixture_profile())};
  s.sharing = share_status_to_dto(fixture_share_view());
  s.carrier = true;
  s.serving_state = std::string(serving_state_label(DhcpServer::AnswerState::Answering));
  return s;
}

// The fail-safe simulation on (no details), a server that stopped by itself, a pool
// without gateway and DNS and with the longest lease, sharing in error, empty lists, the
// pool's interface not there (no carrier known).
inline AppSnapshot fixture_empty_snapshot() {
  AppSnapshot s;
  s.simulate_safe_network = true;
  s.server_error =
      "DHCP stopped unexpectedly (socket error: Network is down (os error 100)). Internet sharing was switched off \u2014 press Start to run it again.";
  PoolConfig pool = PoolConfig::default_pool();
  pool.interface_name = "Ethernet 2";
  pool.gateway = std::nullopt;
  pool.dns = {};
  pool.lease_time_secs = 4294967295u;
  s.pool = pool_to_dto(pool);
  ShareStatusView view = fixture_share_view();
  view.state = {ShareState::Kind::Error, "NAT apply failed: the adapter is gone"};
  view.state_label = "Error";
  view.enabled = true;
  view.uplink = "wlan0";
  view.last_error = "NAT apply failed: the adapter is gone";
  s.sharing = share_status_to_dto(view);
  return s;
}

// poll_status in the state of fixture_snapshot.
inline PollStatus fixture_poll_status() {
  AppSnapshot s = fixture_snapshot();
  return PollStatus{.interfaces = s.interfaces,
                    .failsafe_reason = std::nullopt,
                    .failsafe_details = s.failsafe_details,
                    .server_error = s.server_error,
                    .suggested_uplink = s.suggested_uplink,
                    .carrier = s.carrier,
                    .serving_state = s.serving_state};
}

// poll_status while the server runs but answers nobody: in turn with its gate shut after
// a carrier-up, with its interface gone, and with every free address held.
inline PollStatus fixture_poll_status_serving(DhcpServer::AnswerState state) {
  PollStatus p = fixture_poll_status();
  p.carrier = state != DhcpServer::AnswerState::InterfaceMissing ? std::optional<bool>(true) : std::nullopt;
  if (state == DhcpServer::AnswerState::InterfaceMissing) p.interfaces.erase(p.interfaces.begin());
  p.serving_state = std::string(serving_state_label(state));
  return p;
}

// poll_status while stopped with the cable out of the pool's interface.
inline PollStatus fixture_poll_status_no_cable() {
  PollStatus p = fixture_poll_status();
  p.failsafe_details->dhcp_probe = std::string(probe_label(ProbeOutcome::Skipped));
  p.carrier = false;
  p.serving_state = std::nullopt;
  return p;
}

}  // namespace zantry::testing
