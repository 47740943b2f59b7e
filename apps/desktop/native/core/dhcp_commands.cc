#include "apps/desktop/native/core/dhcp_commands.h"
#include "apps/desktop/native/core/dhcp_commands_internal.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/core/guarded_internal.h"
#include "apps/desktop/native/core/server_address_check.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/catch_and_log.h"
#include "common/mac_addr.h"
#include "components/sharing/share_config.h"

namespace zantry {

namespace {

// The re-check's thread: listens without the lock, then stores what it found if that is
// still current, and gives the turn back. Nothing may leave the body; a re-check that
// fails leaves the block standing, and the next poll starts another.
void block_recheck_body(std::shared_ptr<AppState> state, std::shared_ptr<const CoreSeams> seams,
                        FailsafeCheck check, std::uint64_t stores_before, std::uint64_t verdicts_before) {
  std::optional<FailsafeReport> report;
  std::chrono::system_clock::time_point now;
  catch_and_log("[failsafe] re-check of the block failed", [&] {
    report = seams->failsafe_check(check);
    now = seams->wall_clock();
  });
  // The turn goes back whatever the store comes to.
  catch_and_log("[failsafe] re-check of the block could not end", [&] {
    auto inner = state->inner.lock();
    catch_and_log("[failsafe] re-check of the block not stored", [&] {
      if (report) store_recheck_if_still_current(*inner, check, *report, now, stores_before, verdicts_before);
    });
    inner->block_recheck_running = false;
    state->block_recheck_ended.notify_all();
  });
}

// Starts the block's re-check unless one runs; `inner` is the caller's locked state, so
// the check and the store count it starts from are one moment.
void start_block_recheck(const std::shared_ptr<AppState>& state, const CoreSeams& seams,
                         AppStateInner& inner) {
  if (inner.block_recheck_running) return;
  try {
    const FailsafeCheck check = failsafe_check_of(inner.pool_config, true, kServingProbeTimeout);
    auto kept = std::make_shared<const CoreSeams>(seams);
    std::thread(block_recheck_body, state, std::move(kept), check, inner.failsafe_stores,
                cable_verdicts_of(inner, check.interface_name))
        .detach();
    inner.block_recheck_running = true;
  } catch (const std::exception& e) {
    // No thread this time: the block stands, and the next poll tries again.
    std::fprintf(stderr, "[failsafe] re-check of the block not started: %s\n", e.what());
  }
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

bool wait_until_block_recheck_ended(AppState& state, std::chrono::milliseconds limit) {
  auto inner = state.inner.lock();
  return inner.wait_for(state.block_recheck_ended, limit, [&] { return !inner->block_recheck_running; });
}

std::expected<AppSnapshot, std::string> start_dhcp(const std::shared_ptr<AppState>& state,
                                                   const CoreSeams& seams) {
  auto inner = state->inner.lock();
  inner->server_error.reset();
  if (auto r = apply_pool_to_server(*inner); !r) return std::unexpected(r.error());
  // The watch's follow-up counts from here: the carrier came up before the press.
  const auto checked_from = std::chrono::steady_clock::now();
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
  if (checked && checked->probe == ProbeOutcome::Skipped) {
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

  const FailsafeCheck check = failsafe_check_of(inner->pool_config, false);
  const std::uint64_t stores_before = inner->failsafe_stores;
  inner.unlock();
  const FailsafeReport report = seams.failsafe_check(check);
  const auto now = seams.wall_clock();
  inner.relock();
  // Someone may have changed what was checked, or stored a newer check (one with the
  // probe, say), meanwhile; then this outcome is stale.
  store_if_still_current(*inner, check, report, now, stores_before);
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
  const auto inner = try_lock_guarded(state.inner);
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
