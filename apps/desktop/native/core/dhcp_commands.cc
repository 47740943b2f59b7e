#include "apps/desktop/native/core/dhcp_commands.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/catch_and_log.h"
#include "common/mac_addr.h"
#include "components/sharing/share_config.h"

namespace zantry {

namespace {

// The re-check's thread: listens without the lock, then stores what it found if that is
// still current. Nothing may leave the body; a re-check that fails leaves the block
// standing, and the next poll starts another.
void block_recheck_body(std::shared_ptr<AppState> state, std::shared_ptr<const CoreSeams> seams,
                        FailsafeCheck check, std::uint64_t stores_before) {
  catch_and_log("[failsafe] re-check of the block failed", [&] {
    const FailsafeReport report = seams->failsafe_check(check);
    const auto now = seams->wall_clock();
    auto inner = state->inner.lock();
    store_if_still_current(*inner, check, report, now, stores_before);
  });
  state->block_recheck.end();
}

// Starts the block's re-check unless one runs; `inner` is the caller's locked state, so
// the check and the store count it starts from are one moment.
void start_block_recheck(const std::shared_ptr<AppState>& state, const CoreSeams& seams,
                         const AppStateInner& inner) {
  if (!state->block_recheck.begin()) return;
  try {
    const FailsafeCheck check = failsafe_check_of(inner.pool_config, true, kServingProbeTimeout);
    auto kept = std::make_shared<const CoreSeams>(seams);
    std::thread(block_recheck_body, state, std::move(kept), check, inner.failsafe_stores).detach();
  } catch (const std::exception& e) {
    // No thread this time: the block stands, and the next poll tries again.
    std::fprintf(stderr, "[failsafe] re-check of the block not started: %s\n", e.what());
    state->block_recheck.end();
  }
}

}  // namespace

bool recheck_probe_block(const std::shared_ptr<AppState>& state, const CoreSeams& seams,
                         const AppStateInner& inner) {
  if (inner.simulate_safe_network || inner.dhcp_server.is_running() ||
      !holds_probe_block(inner, inner.pool_config.interface_name, inner.pool_config.server_ip)) {
    return false;
  }
  start_block_recheck(state, seams, inner);
  return true;
}

std::expected<AppSnapshot, std::string> start_dhcp(AppState& state, const CoreSeams& seams) {
  auto inner = state.inner.lock();
  inner->server_error.reset();
  if (auto r = apply_pool_to_server(*inner); !r) return std::unexpected(r.error());
  // The last check before serving listens long enough to hear a server that tests an
  // address before it offers it; a false alarm is better than a second server.
  refresh_failsafe(*inner, seams, kServingProbeTimeout);
  if (inner->failsafe_reason) return std::unexpected(*inner->failsafe_reason);

  ShareManager& share = inner->share_manager;
  const bool sharing = share.config().enabled;
  if (sharing) {
    if (auto valid = validate_share_config(share.config(), inner->pool_config.interface_name); !valid) {
      return std::unexpected(message(valid.error()));
    }
    if (auto nat = share.apply_nat(); !nat) return std::unexpected(message(nat.error()));
  }
  inner->dhcp_server.set_ignored_macs({});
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
      recheck_probe_block(state, seams, *inner)) {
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
