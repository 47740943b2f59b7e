/*
 * Carries out the profile and sharing commands: each takes `inner` for its whole run, calls into
 * the profile store or the share manager, turns an error there into its message text, and answers
 * build_snapshot of the state as it then stands. Only apply_profile touches the current pool and
 * the server, and only it refreshes the fail-safe check.
 */
#include "apps/desktop/native/core/profile_commands.h"

#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/core/pool_commands.h"
#include "apps/desktop/native/core/upkeep.h"
#include "components/profiles/profile_store.h"

namespace zantry {

std::expected<AppSnapshot, std::string> save_profile(AppState& state, const SaveProfileRequest& req) {
  auto inner = state.inner.lock();
  // A copy, so saving never alters the current pool, even when the record's own pool replaces it
  // here.
  PoolConfig pool = inner->pool_config;
  if (req.pool) {
    auto parsed = parse_pool_config_dto(*req.pool);
    if (!parsed) return std::unexpected(parsed.error());
    pool = std::move(*parsed);
  }
  if (auto added = add_saved_profile(inner->profile_store, req.name, pool); !added) {
    return std::unexpected(message(added.error()));
  }
  return build_snapshot(*inner);
}

std::expected<AppSnapshot, std::string> rename_profile(AppState& state, const RenameProfileRequest& req) {
  auto inner = state.inner.lock();
  if (auto renamed = rename_saved_profile(inner->profile_store, req.id, req.name); !renamed) {
    return std::unexpected(message(renamed.error()));
  }
  return build_snapshot(*inner);
}

std::expected<AppSnapshot, std::string> delete_profile(AppState& state, const std::string& id) {
  auto inner = state.inner.lock();
  if (auto deleted = delete_saved_profile(inner->profile_store, id); !deleted) {
    return std::unexpected(message(deleted.error()));
  }
  return build_snapshot(*inner);
}

std::expected<AppSnapshot, std::string> apply_profile(AppState& state, const CoreSeams& seams,
                                                      const std::string& id) {
  auto inner = state.inner.lock();
  if (inner->dhcp_server.is_running()) {
    return std::unexpected(std::string("stop DHCP before applying a profile"));
  }
  auto found = find_saved_profile(inner->profile_store, id);
  if (!found) return std::unexpected(message(found.error()));
  // Copied out of the store before validation, so a pool that fails leaves both the store and the
  // current pool as they were.
  PoolConfig pool = (*found)->pool;
  if (auto e = pool.validate()) return std::unexpected(std::string(message(*e)));
  inner->pool_config = std::move(pool);
  if (auto r = apply_pool_to_server(*inner); !r) return std::unexpected(r.error());
  refresh_failsafe(*inner, seams);
  return build_snapshot(*inner);
}

std::expected<AppSnapshot, std::string> set_share_config(AppState& state, const ShareConfigDto& share) {
  auto inner = state.inner.lock();
  const PoolConfig& pool = inner->pool_config;
  ShareConfig next{
      .uplink = share.uplink_iface,
      .downlink = share.downlink_iface.value_or(pool.interface_name),
      .lan_cidr = share.lan_cidr.value_or(std::string()),
      .downlink_host_ip = pool.server_ip,
      .enabled = share.enabled,
  };
  ShareManager& manager = inner->share_manager;
  if (auto updated =
          manager.update_share_config(std::move(next), pool.interface_name, pool.server_ip, pool.subnet_mask);
      !updated) {
    return std::unexpected(message(updated.error()));
  }
  // NAT goes before ICS; a NAT failure answers its text and leaves ICS unapplied, while the
  // settings that update_share_config already stored stay.
  if (inner->dhcp_server.is_running() && manager.config().enabled) {
    if (auto nat = manager.apply_nat(); !nat) return std::unexpected(message(nat.error()));
    if (auto ics = manager.apply_ics(); !ics) return std::unexpected(message(ics.error()));
  }
  return build_snapshot(*inner);
}

}  // namespace zantry
