#include "apps/desktop/native/core/dhcp_commands.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/core/cable_listen.h"
#include "apps/desktop/native/core/detached_thread.h"
#include "apps/desktop/native/core/server_address_check.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/catch_and_log.h"
#include "common/mac_addr.h"
#include "components/sharing/share_config.h"

namespace zantry {

namespace {

// The re-check's thread: listens without the lock and stores what it heard if that is
// still current, then gives the turn back whatever came of it. A re-check that fails
// leaves the block standing, and the next poll starts another.
void block_recheck_body(AppState& state, const CoreSeams& seams, const CheckStart& begun) {
  std::optional<Guarded<AppStateInner>::Lock> inner;
  catch_and_log("[failsafe] re-check of the block failed", [&] {
    inner.emplace(listen_on_cable(
        state.inner, seams, [&] { return seams.failsafe_check(begun.check); },
        [&](const AppStateInner& now) { return recheck_still_current(now, begun); },
        [&](AppStateInner& now, Heard<FailsafeReport>&& heard) {
          store_recheck(now, begun, heard.finding, heard.at);
        }));
  });
  if (!inner) inner.emplace(state.inner.lock());
  (*inner)->block_recheck_running = false;
}

// Starts the block's re-check unless one runs; `inner` is the caller's locked state, so
// the check and the store counts it starts from are one moment.
void start_block_recheck(const std::shared_ptr<AppState>& state, const CoreSeams& seams,
                         AppStateInner& inner) {
  if (inner.block_recheck_running) return;
  auto started = start_detached(
      "[failsafe] re-check of the block failed", seams,
      [state, begun = check_start(inner, failsafe_check_of(inner.pool_config, true, kServingProbeTimeout))](
          const CoreSeams& kept) { block_recheck_body(*state, kept, begun); });
  // No thread this time: the block stands, and the next poll tries again.
  if (!started) {
    std::fprintf(stderr, "[failsafe] re-check of the block not started: %s\n", started.error().c_str());
    return;
  }
  inner.block_recheck_running = true;
}

// Why Start did not serve after a probe that could not listen to its end.
std::string skipped_probe_refusal(std::string_view interface_name, const ProbeSkip& skip) {
  if (skip.no_carrier) {
    return fmt::format(
        "No cable on {}: plug in the device, then press Start. Zantry must first listen on a live cable for "
        "other DHCP servers.",
        interface_name);
  }
  // Without the rights to bind port 68 or to an interface: say how to get them.
  if (skip.cause.ends_with("(os error 13)") || skip.cause.ends_with("(os error 1)")) {
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || program.empty()) program = "zantry";
    std::string text = fmt::format(
        "The check could not listen on {} ({}), so DHCP was not started: run as root, or give zantry its "
        "capabilities: setcap cap_net_bind_service,cap_net_raw+ep {}",
        interface_name, skip.cause, program);
    std::fprintf(stderr, "[dhcp] %s\n", text.c_str());
    return text;
  }
  return fmt::format("The check could not listen on {} ({}), so DHCP was not started.", interface_name,
                     skip.cause);
}

}  // namespace

bool probe_block_stands(const std::shared_ptr<AppState>& state, const CoreSeams& seams,
                        AppStateInner& inner) {
  if (inner.simulate_safe_network || inner.dhcp_server.is_running() ||
      !holds_probe_block(inner, inner.pool_config.interface_name)) {
    return false;
  }
  start_block_recheck(state, seams, inner);
  return true;
}

std::expected<AppSnapshot, std::string> start_dhcp(const std::shared_ptr<AppState>& state,
                                                   const CoreSeams& seams) {
  auto inner = state->inner.lock();
  inner->server_error.reset();
  if (auto r = apply_pool_to_server(*inner); !r) return std::unexpected(r.error());
  // The watch's follow-up counts from here: the carrier came up before the press.
  const auto checked_from = seams.steady_clock();
  // Whether another device uses our server address, asked by ARP while the probe listens.
  std::optional<ServerAddressCheck> address;
  if (!inner->simulate_safe_network) {
    address.emplace(seams, inner->pool_config.interface_name, inner->pool_config.server_ip);
  }
  // The last check before serving listens long enough to hear a server that tests an
  // address before it offers it; a false alarm is better than a second server.
  const std::optional<FailsafeReport> checked = refresh_failsafe(*inner, seams, kServingProbeTimeout);
  if (inner->failsafe_reason) return std::unexpected(*inner->failsafe_reason);
  bool address_unchecked = false;
  if (address) {
    const AddressProbeResult asked = address->finish();
    log_unchecked_address(asked, inner->pool_config.interface_name, inner->pool_config.server_ip);
    address_unchecked = asked.use == AddressUse::Skipped;
    if (asked.use == AddressUse::InUse) {
      return std::unexpected(
          address_in_use_text(inner->pool_config.interface_name, inner->pool_config.server_ip));
    }
  }
  // Hearing nothing on a cable that could not be heard proves nothing.
  if (checked && !heard_no_server(checked->probe)) {
    return std::unexpected(skipped_probe_refusal(inner->pool_config.interface_name, checked->probe_skip));
  }

  ShareManager& share = inner->share_manager;
  const bool sharing = share.config().enabled;
  if (sharing) {
    if (auto valid = validate_share_config(share.config(), inner->pool_config.interface_name); !valid) {
      return std::unexpected(message(valid.error()));
    }
    if (auto nat = share.apply_nat(); !nat) return std::unexpected(message(nat.error()));
  }
  inner->dhcp_server.set_ignored_macs({});
  auto watch = new_serving_watch(*inner, seams, checked_from);
  if (address_unchecked) (void)watch->first_unchecked_address();
  if (auto started = seams.start_server(inner->dhcp_server); !started) {
    (void)share.teardown_nat();
    return std::unexpected(message(started.error()));
  }
  if (sharing) {
    if (auto ics = share.apply_ics(); !ics) {
      stop_serving(*inner);
      return std::unexpected(message(ics.error()));
    }
  }
  // A server that nobody listens beside must not serve.
  if (auto watching = start_serving_watch(state, seams, *inner, watch); !watching) {
    watch->end();
    stop_serving(*inner);
    return std::unexpected(watching.error());
  }
  return build_snapshot(*inner);
}

AppSnapshot stop_dhcp(AppState& state) {
  auto inner = state.inner.lock();
  stop_serving(*inner);
  return build_snapshot(*inner);
}

AppSnapshot get_snapshot(AppState& state, const CoreSeams& seams) {
  auto inner = state.inner.lock();
  check_server_exit(*inner);
  refresh_failsafe(*inner, seams);
  return build_snapshot(*inner);
}

PollStatus poll_status(const std::shared_ptr<AppState>& state, const CoreSeams& seams) {
  auto inner = state->inner.lock();
  check_server_exit(*inner);
  // A block that the probe found is re-checked with the long probe, which no poll waits
  // for; a poll itself never probes.
  if (inner->simulate_safe_network || inner->dhcp_server.is_running() ||
      probe_block_stands(state, seams, *inner)) {
    // Let waiting holders (watcher, status page) in between, as with a check.
    inner.unlock();
    inner.relock();
    return build_poll_status(*inner);
  }

  const CheckStart begun = check_start(*inner, failsafe_check_of(inner->pool_config, false));
  inner.unlock();
  // Someone may change what was checked, or store a newer check (one with the probe,
  // say), meanwhile; then this outcome is stale.
  inner = listen_on_cable(
      state->inner, seams, [&] { return seams.failsafe_check(begun.check); },
      [&](const AppStateInner& now) { return poll_check_still_current(now, begun); },
      [&](AppStateInner& now, Heard<FailsafeReport>&& heard) {
        store_failsafe_outcome(now, begun.check, heard.finding, heard.at);
      });
  return build_poll_status(*inner);
}

AppSnapshot set_simulate_safe_network(AppState& state, const CoreSeams& seams, bool safe) {
  auto inner = state.inner.lock();
  inner->simulate_safe_network = safe;
  refresh_failsafe(*inner, seams);
  if (inner->failsafe_reason && inner->dhcp_server.is_running()) stop_serving(*inner);
  return build_snapshot(*inner);
}

std::optional<bool> dhcp_running_now(AppState& state) {
  const auto inner = state.inner.try_lock();
  if (!inner) return std::nullopt;
  return (*inner)->dhcp_server.is_running();
}

std::expected<AppSnapshot, std::string> simulate_assign(AppState& state, const AssignRequest& req) {
  auto inner = state.inner.lock();
  const std::optional<MacAddr> mac = parse_mac(req.mac);
  if (!mac) return std::unexpected(std::string("invalid MAC"));
  if (auto lease = inner->dhcp_server.assign_lease(*mac, req.hostname); !lease) {
    return std::unexpected(message(lease.error()));
  }
  return build_snapshot(*inner);
}

}  // namespace zantry
