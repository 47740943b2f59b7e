#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/startup_internal.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "apps/desktop/native/core/upkeep.h"

namespace zantry {

PoolConfig startup_pool(const std::vector<NetInterface>& interfaces) {
  PoolConfig pool = PoolConfig::default_pool();
  for (const auto& nic : interfaces) {
    if (!nic.has_ipv4) continue;
    pool.interface_name = nic.name;
    pool.server_ip = nic.ipv4;
    break;
  }
  return pool;
}

std::expected<std::shared_ptr<AppState>, std::string> start_app(const CoreSeams& seams) {
  std::vector<NetInterface> interfaces = seams.list_interfaces();
  PoolConfig pool = startup_pool(interfaces);

  auto opened = seams.open_profiles();
  ProfileStore store = opened ? std::move(*opened) : in_memory_profile_store();

  ShareManager share = seams.new_share_manager();
  share.sync_share_with_pool(pool.interface_name, pool.server_ip, pool.subnet_mask);

  auto state = std::make_shared<AppState>(seams.dhcp_log, pool, std::move(store), std::move(share),
                                          std::move(interfaces));
  {
    auto inner = state->inner.lock();
    // A refused start-up pool comes back from apply_pool_to_server at the next change.
    (void)inner->dhcp_server.configure(pool);
    refresh_failsafe(*inner, seams);
  }

  // Any failure to start it (no thread, no memory for the thread's copy of the seams)
  // stops the start the same way; nothing may leave start_app.
  try {
    std::thread(interface_watcher_loop, state, seams).detach();
  } catch (...) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return state;
}

void interface_watcher_tick(AppState& state, const CoreSeams& seams) {
  std::vector<NetInterface> interfaces = seams.list_interfaces();
  std::optional<std::string> uplink = seams.default_route();
  auto inner = state.inner.lock();
  inner->interface_list = std::move(interfaces);
  inner->default_route_uplink = std::move(uplink);
}

void interface_watcher_loop(std::shared_ptr<AppState> state, CoreSeams seams) {
  for (;;) {
    // Nothing may leave the thread body; a failed tick leaves the old values.
    try {
      interface_watcher_tick(*state, seams);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[watcher] tick failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[watcher] tick failed\n");
    }
    std::this_thread::sleep_for(seams.watcher_period);
  }
}

}  // namespace zantry
