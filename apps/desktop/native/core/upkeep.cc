/*
 * Keeps the locked AppStateInner consistent and turns it into answers. build_snapshot and
 * build_poll_status read the state, the fail-safe functions store check outcomes and the
 * per-interface probe blocks, and the stop functions tear serving down and leave an error text.
 * Two counters let a check run without the lock be judged when it returns: failsafe_stores
 * advances on every stored outcome, while cable_verdicts advances per interface only on checks
 * that tell the cable's standing. check_start records both counters before the check. A foreign
 * server heard by a probe or while serving becomes a block in probe_blocks, and only a silent
 * probe of at least kServingProbeTimeout erases it.
 */
#include "apps/desktop/native/core/upkeep.h"
#include "apps/desktop/native/core/upkeep_internal.h"

#include <fmt/format.h>

#include <span>
#include <utility>

#include "apps/desktop/native/commands/record_mapping.h"
#include "components/scan/merge_devices.h"
#include "platform/link_carrier.h"

namespace zantry {

namespace {

// The text a server death leaves until the next start; {} is the server's own error.
constexpr std::string_view kServerDiedTemplate =
    "DHCP stopped unexpectedly ({}). Internet sharing was switched off \u2014 press Start to run it again.";

// The text a foreign server heard while serving leaves: its address, then the interface.
constexpr std::string_view kOtherServerTemplate =
    "DHCP stopped: another DHCP server ({}) answers on {}. Start works again once it has gone.";

// Follows the first sentence of a stop for the cable when that stop tore sharing down.
constexpr std::string_view kSharingSwitchedOff = "Internet sharing was switched off.";

std::optional<std::string> snapshot_uplink(const AppStateInner& inner) {
  return suggested_uplink(inner.default_route_uplink, inner.pool_config.interface_name, inner.interface_list);
}

// The pool's interface's carrier as the kernel has it now; nothing without a name, for a
// name that no interface has, or when the kernel cannot be asked.
std::optional<bool> pool_carrier(const AppStateInner& inner) {
  const std::string& name = inner.pool_config.interface_name;
  if (name.empty()) return std::nullopt;
  // inner.link_carrier, when set, replaces the platform query. A failed query or a kMissing
  // interface gives nullopt, kUp gives true, and any other state gives false.
  const auto state = inner.link_carrier ? inner.link_carrier(name) : platform::link_carrier_state(name);
  if (!state || state->carrier == platform::LinkCarrier::kMissing) return std::nullopt;
  return state->carrier == platform::LinkCarrier::kUp;
}

// Whom the running server answers. The server thread looks at the cable only now and
// then, so an answer that finds no carrier never says it answers.
std::optional<std::string> serving_state(const AppStateInner& inner, std::optional<bool> carrier) {
  if (!inner.dhcp_server.is_running()) return std::nullopt;
  // Comparing the optional with true holds only for an engaged true. An unknown carrier and a down
  // carrier both report InterfaceMissing.
  const DhcpServer::AnswerState state =
      carrier == true ? inner.dhcp_server.answer_state() : DhcpServer::AnswerState::InterfaceMissing;
  return std::string(serving_state_label(state));
}

// Of cable_verdicts: how many checks that tell a cable's standing were stored for the
// interface.
std::uint64_t cable_verdicts_of(const AppStateInner& inner, const std::string& interface_name) {
  // Uses find because inner is const here, and an interface never counted reads as 0.
  auto it = inner.cable_verdicts.find(interface_name);
  return it == inner.cable_verdicts.end() ? 0 : it->second;
}

}  // namespace

std::vector<InterfaceDto> interface_rows(const std::vector<NetInterface>& interfaces) {
  std::vector<InterfaceDto> rows;
  rows.reserve(interfaces.size());
  for (const auto& nic : interfaces) rows.push_back(interface_to_dto(nic));
  return rows;
}

AppSnapshot build_snapshot(const AppStateInner& inner) {
  AppSnapshot s;
  s.dhcp_running = inner.dhcp_server.is_running();
  s.failsafe_reason = inner.failsafe_reason;
  s.failsafe_details = inner.failsafe_details;
  s.server_error = inner.server_error;
  s.suggested_uplink = snapshot_uplink(inner);
  s.simulate_safe_network = inner.simulate_safe_network;
  s.pool = pool_to_dto(inner.pool_config);
  s.interfaces = interface_rows(inner.interface_list);

  // One read feeds both the lease rows and the merge, so the two cannot disagree.
  const std::vector<ActiveLease> leases = inner.dhcp_server.leases();
  s.leases.reserve(leases.size());
  for (const auto& lease : leases) s.leases.push_back(lease_to_dto(lease));
  // A scan of another interface shows only its own hosts; the leases belong to the pool's.
  const bool merge_leases =
      !inner.scan_interface || *inner.scan_interface == inner.pool_config.interface_name;
  // When no scan interface is recorded, leases are merged as well.
  const std::span<const ActiveLease> merged =
      merge_leases ? std::span<const ActiveLease>(leases) : std::span<const ActiveLease>();
  s.scan_hosts = scan_hosts_to_dto(merge_devices(merged, inner.scan_hosts), inner.scan_icmp);

  for (const auto& profile : list_saved_profiles(inner.profile_store))
    s.profiles.push_back(profile_to_dto(profile));
  s.sharing = share_status_to_dto(inner.share_manager.share_status_view());
  // The carrier is read once and passed to serving_state.
  s.carrier = pool_carrier(inner);
  s.serving_state = serving_state(inner, s.carrier);
  s.profiles_error = profiles_refusal(inner.profile_store);
  return s;
}

PollStatus build_poll_status(const AppStateInner& inner) {
  PollStatus p;
  p.interfaces = interface_rows(inner.interface_list);
  p.failsafe_reason = inner.failsafe_reason;
  p.failsafe_details = inner.failsafe_details;
  p.server_error = inner.server_error;
  p.suggested_uplink = snapshot_uplink(inner);
  p.carrier = pool_carrier(inner);
  p.serving_state = serving_state(inner, p.carrier);
  return p;
}

FailsafeCheck failsafe_check_of(const PoolConfig& pool, bool active_probe,
                                std::chrono::nanoseconds probe_timeout) {
  return FailsafeCheck{
      .interface_name = pool.interface_name,
      .server_ip = pool.server_ip,
      .probe_timeout = probe_timeout,
      .active_probe = active_probe,
  };
}

std::optional<FailsafeReport> refresh_failsafe(AppStateInner& inner, const CoreSeams& seams,
                                               std::chrono::nanoseconds probe_timeout) {
  // Advancing failsafe_stores here also voids any poll check that began before the switch was set.
  if (inner.simulate_safe_network) {
    inner.failsafe_reason.reset();
    inner.failsafe_details.reset();
    ++inner.failsafe_stores;
    return std::nullopt;
  }
  // The check probes only while the server is stopped.
  const FailsafeCheck check =
      failsafe_check_of(inner.pool_config, !inner.dhcp_server.is_running(), probe_timeout);
  FailsafeReport report = seams.failsafe_check(check);
  store_failsafe_outcome(inner, check, report, seams.wall_clock());
  return report;
}

bool holds_probe_block(const AppStateInner& inner, std::string_view interface_name) {
  return inner.probe_blocks.contains(std::string(interface_name));
}

void remember_probe_block(AppStateInner& inner, FailsafeDetails block) {
  // The verdict is counted for the block's interface even when that is not the pool's, so a
  // pending re-check there is voided.
  ++inner.cable_verdicts[block.interface_name];
  if (block.interface_name == inner.pool_config.interface_name) {
    ++inner.failsafe_stores;
    inner.failsafe_reason = std::string(kFailsafeBlockMessage);
    inner.failsafe_details = block;
  }
  // The key is copied out first, because the block itself is moved into the map as the value.
  std::string name = block.interface_name;
  inner.probe_blocks.insert_or_assign(std::move(name), std::move(block));
}

void store_failsafe_outcome(AppStateInner& inner, const FailsafeCheck& check, const FailsafeReport& report,
                            std::chrono::system_clock::time_point now) {
  ++inner.failsafe_stores;
  if (tells_cable_standing(check, report)) ++inner.cable_verdicts[check.interface_name];
  FailsafeDetails details = build_failsafe_details(check, report, now);
  // A foreign server replaces any earlier block, then falls through so the report's own refusal
  // text is stored.
  if (report.probe == ProbeOutcome::ForeignServer) {
    inner.probe_blocks.insert_or_assign(check.interface_name, details);
  } else if (clears_probe_block(check, report)) {
    inner.probe_blocks.erase(check.interface_name);
  } else if (auto block = inner.probe_blocks.find(check.interface_name); block != inner.probe_blocks.end()) {
    details.dhcp_probe = block->second.dhcp_probe;
    details.checked_at_unix = block->second.checked_at_unix;
    inner.failsafe_reason = std::string(kFailsafeBlockMessage);
    inner.failsafe_details = std::move(details);
    return;
  }
  inner.failsafe_reason = failsafe_block_message(report);
  inner.failsafe_details = std::move(details);
}

bool clears_probe_block(const FailsafeCheck& check, const FailsafeReport& report) {
  // All three parts are required: an active probe, at least the serving timeout, and a
  // NoForeignServer outcome. A Skipped outcome clears nothing.
  return check.active_probe && check.probe_timeout >= kServingProbeTimeout && heard_no_server(report.probe);
}

bool tells_cable_standing(const FailsafeCheck& check, const FailsafeReport& report) {
  return clears_probe_block(check, report) ||
         (check.active_probe && report.probe == ProbeOutcome::ForeignServer);
}

CheckStart check_start(const AppStateInner& inner, FailsafeCheck check) {
  const std::uint64_t verdicts = cable_verdicts_of(inner, check.interface_name);
  // The counters are read with the lock held, before the check runs without it.
  return CheckStart{std::move(check), inner.failsafe_stores, verdicts};
}

bool check_still_applies(const AppStateInner& inner, const FailsafeCheck& check) {
  // A check is only made while the server is stopped, so a running server makes any pending result
  // stale.
  return !inner.simulate_safe_network && !inner.dhcp_server.is_running() &&
         inner.pool_config.interface_name == check.interface_name &&
         inner.pool_config.server_ip == check.server_ip;
}

bool poll_check_still_current(const AppStateInner& inner, const CheckStart& begun) {
  // Any outcome stored since the check began, even one that is not for the cable, voids a poll
  // check.
  return inner.failsafe_stores == begun.stores && check_still_applies(inner, begun.check);
}

bool recheck_still_current(const AppStateInner& inner, const CheckStart& begun) {
  return cable_verdicts_of(inner, begun.check.interface_name) == begun.verdicts &&
         check_still_applies(inner, begun.check);
}

void store_recheck(AppStateInner& inner, const CheckStart& begun, const FailsafeReport& report,
                   std::chrono::system_clock::time_point now) {
  // A re-check is stored whole when nothing was stored since it began. A heard server is always
  // stored.
  if (inner.failsafe_stores == begun.stores || report.probe == ProbeOutcome::ForeignServer) {
    store_failsafe_outcome(inner, begun.check, report, now);
  } else if (clears_probe_block(begun.check, report)) {
    // A snapshot's short probe cannot tell that the server has gone; this one could.
    inner.probe_blocks.erase(begun.check.interface_name);
  }
}

std::expected<void, std::string> apply_pool_to_server(AppStateInner& inner) {
  // Configuration comes first, so a refused pool never reaches the share manager.
  if (auto r = inner.dhcp_server.configure(inner.pool_config); !r) {
    return std::unexpected(message(r.error()));
  }
  inner.share_manager.sync_share_with_pool(inner.pool_config.interface_name, inner.pool_config.server_ip,
                                           inner.pool_config.subnet_mask);
  return {};
}

void check_server_exit(AppStateInner& inner) {
  // Taking the error empties it, so a second call returns here.
  std::optional<std::string> error = inner.dhcp_server.take_last_error();
  if (!error) return;
  stop_serving(inner);
  // For example, "Network is down (os error 100)" becomes "DHCP stopped unexpectedly (Network is
  // down (os error 100)). Internet sharing was switched off — press Start to run it again."
  inner.server_error = fmt::format(fmt::runtime(kServerDiedTemplate), *error);
}

void stop_serving(AppStateInner& inner) {
  (void)inner.share_manager.teardown_ics();
  (void)inner.share_manager.teardown_nat();
  inner.dhcp_server.stop();
  // The field is cleared before end() is called on the former watch, so a second stop finds no
  // watch.
  if (inner.serving_watch) std::exchange(inner.serving_watch, nullptr)->end();
}

void store_serving_block(AppStateInner& inner, const std::string& interface_name, Ipv4Addr server_ip,
                         std::chrono::system_clock::time_point now) {
  // The report is built by hand to mean the same as a serving-timeout probe that heard a foreign
  // server with an unknown route.
  FailsafeReport report;
  report.foreign_dhcp_server = true;
  report.probe = ProbeOutcome::ForeignServer;
  report.route = RouteStatus::Unknown;
  const FailsafeCheck check{.interface_name = interface_name,
                            .server_ip = server_ip,
                            .probe_timeout = kServingProbeTimeout,
                            .active_probe = true};
  FailsafeDetails details = build_failsafe_details(check, report, now);
  const std::optional<FailsafeDetails>& stored = inner.failsafe_details;
  // The stored server_ip is text, so the comparison goes through details.server_ip, which is
  // already formatted. A stored check of another address leaves the route "unknown".
  if (stored && stored->interface_name == interface_name && stored->server_ip == details.server_ip) {
    details.route = stored->route;
    details.os_dhcp_hint = stored->os_dhcp_hint;
  }
  // Remembered for the cable as a block the check before serving finds.
  remember_probe_block(inner, std::move(details));
}

void stop_for_cable_finding(AppStateInner& inner, std::string_view first_sentence,
                            std::chrono::system_clock::time_point now) {
  // What the teardown undoes was applied: sharing was on.
  const ShareManager& share = inner.share_manager;
  // This is read before stop_serving, so it reflects the sharing the teardown is about to undo.
  const bool sharing_was_on = share.nat_snapshot().has_value() || share.ics_snapshot().has_value();
  stop_serving(inner);
  store_serving_block(inner, inner.pool_config.interface_name, inner.pool_config.server_ip, now);
  inner.server_error = sharing_was_on ? fmt::format("{} {}", first_sentence, kSharingSwitchedOff)
                                      : std::string(first_sentence);
}

void stop_for_other_server(AppStateInner& inner, Ipv4Addr other, std::chrono::system_clock::time_point now) {
  stop_for_cable_finding(
      inner,
      fmt::format(fmt::runtime(kOtherServerTemplate), other.to_string(), inner.pool_config.interface_name),
      now);
}

std::string address_in_use_text(std::string_view interface_name, Ipv4Addr address) {
  return fmt::format(
      "Another device on {} already uses {}, the server address of this pool: choose another server address, "
      "or check the cable.",
      interface_name, address.to_string());
}

void stop_for_address_in_use(AppStateInner& inner, std::chrono::system_clock::time_point now) {
  stop_for_cable_finding(
      inner, address_in_use_text(inner.pool_config.interface_name, inner.pool_config.server_ip), now);
}

void store_scan_results(AppStateInner& inner, std::string interface_name, std::vector<ScanHost> hosts,
                        std::unordered_map<Ipv4Addr, bool> icmp) {
  // All three fields are replaced together, so scan_interface always names the interface of the
  // stored hosts.
  inner.scan_hosts = std::move(hosts);
  inner.scan_interface = std::move(interface_name);
  inner.scan_icmp = std::move(icmp);
}

FailsafeDetails build_failsafe_details(const FailsafeCheck& check, const FailsafeReport& report,
                                       std::chrono::system_clock::time_point now) {
  // The time is floored to whole seconds, and a time at or before the epoch is stored as 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return FailsafeDetails{
      .interface_name = check.interface_name,
      .server_ip = check.server_ip.to_string(),
      .route = std::string(route_label(report.route)),
      .os_dhcp_hint = report.os_dhcp_hint,
      .dhcp_probe = std::string(probe_label(report.probe)),
      .checked_at_unix = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0,
  };
}

std::optional<std::string> suggested_uplink(const std::optional<std::string>& uplink,
                                            std::string_view pool_interface,
                                            const std::vector<NetInterface>& interfaces) {
  // No uplink is suggested when it is the pool's own interface. Otherwise one is suggested only if
  // the listed interface of that name has IPv4.
  if (!uplink || *uplink == pool_interface) return std::nullopt;
  for (const auto& nic : interfaces) {
    if (nic.name == *uplink && nic.has_ipv4) return uplink;
  }
  return std::nullopt;
}

}  // namespace zantry
