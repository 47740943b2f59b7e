#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/core/startup_internal.h"

#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/native/core/detached_thread.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/catch_and_log.h"
#include "common/pool_config.h"
#include "components/failsafe/net_interface.h"

namespace zantry {

namespace {

// The pool of a fresh start: the default pool on the first interface with an IPv4
// address (its name untrimmed, its address as the server's), else the default pool.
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

using StartupCheck = BasicFirstCheck<std::mutex>;

// The first check's thread: takes `inner` and says so, then checks and stores with the
// lock held, so whoever locks after start-up goes on sees its outcome. A check that fails
// leaves the network unjudged until the next check (Start always checks first), and the
// window still opens.
void first_check_body(AppState& state, const CoreSeams& seams, StartupCheck& check,
                      std::promise<void>& locked) {
  catch_and_log("[startup] first fail-safe check failed", [&] {
    auto inner = state.inner.lock();
    locked.set_value();
    refresh_failsafe(*inner, seams);
  });
  check.finish();
}

// The watcher's body: a tick at once (it waits for the first check's lock), then one
// every period, for ever.
[[noreturn]] void interface_watcher_loop(AppState& state, const CoreSeams& seams) {
  for (;;) {
    // A failed tick leaves the old values.
    catch_and_log("[watcher] tick failed", [&] { interface_watcher_tick(state, seams); });
    std::this_thread::sleep_for(seams.watcher_period);
  }
}

}  // namespace

std::expected<StartingApp, std::string> begin_app(const CoreSeams& seams) {
  std::vector<NetInterface> interfaces = seams.list_interfaces();
  PoolConfig pool = startup_pool(interfaces);

  auto opened = seams.open_profiles();
  ProfileStore store = opened ? std::move(*opened) : profile_store_after_failed_open(opened.error());
  if (store.unreadable) {
    std::fprintf(stderr, "[profiles] could not read %s (%s): it is left as it is, and saving is refused\n",
                 store.path.value_or("").c_str(), store.unreadable->c_str());
  }

  ShareManager share = seams.new_share_manager();
  share.sync_share_with_pool(pool.interface_name, pool.server_ip, pool.subnet_mask);

  auto state = std::make_shared<AppState>(seams.dhcp_log, seams.link_carrier, pool, std::move(store),
                                          std::move(share), std::move(interfaces));
  // A refused start-up pool comes back from apply_pool_to_server at the next change.
  (void)state->inner.lock()->dhcp_server.configure(pool);

  // Any failure to start a thread (no thread, no memory) stops the start the same way;
  // nothing may leave begin_app.
  std::shared_ptr<StartupCheck> check;
  std::shared_ptr<std::promise<void>> locked;
  std::future<void> held;
  try {
    check = std::make_shared<StartupCheck>();
    locked = std::make_shared<std::promise<void>>();
    held = locked->get_future();
  } catch (...) {
    return std::unexpected(std::string(kThreadSpawnFailed));
  }
  // Only the thread keeps the promise: one that ends before it holds `inner` breaks it.
  auto checking = start_detached("[startup] first fail-safe check failed", seams,
                                 [state, check, locked = std::move(locked)](const CoreSeams& kept) {
                                   first_check_body(*state, kept, *check, *locked);
                                 });
  if (!checking) return std::unexpected(checking.error());
  // The watcher's first tick, and everything the caller starts, queue behind the check.
  held.wait();
  auto watching = start_detached("[watcher] the interface watcher failed", seams,
                                 [state](const CoreSeams& kept) { interface_watcher_loop(*state, kept); });
  if (!watching) return std::unexpected(watching.error());
  return StartingApp{std::move(state), std::move(check)};
}

std::expected<std::shared_ptr<AppState>, std::string> start_app(const CoreSeams& seams) {
  auto begun = begin_app(seams);
  if (!begun) return std::unexpected(begun.error());
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> checked = ended->get_future();
  begun->first_check->when_done([ended] { ended->set_value(); });
  checked.wait();
  return std::move(begun->state);
}

void interface_watcher_tick(AppState& state, const CoreSeams& seams) {
  std::vector<NetInterface> interfaces = seams.list_interfaces();
  std::optional<std::string> uplink = seams.default_route();
  auto inner = state.inner.lock();
  inner->interface_list = std::move(interfaces);
  inner->default_route_uplink = std::move(uplink);
}

}  // namespace zantry
