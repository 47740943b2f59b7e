// The one shared state of the program: every value the commands, the interface watcher
// and the status page work on, behind the `inner` lock, and the status server's handle
// behind `web_ui`.
//
// Created once at start-up and held by shared pointer; it is never destroyed while the
// process lives (the watcher keeps a reference for ever), so neither the DHCP server nor
// the share manager is torn down at exit. Nothing in AppStateInner is read or written
// without holding `inner`. Lock order: `inner` before the DHCP server's own locks;
// `web_ui` is never held together with `inner`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "apps/desktop/native/core/guarded.h"
#include "apps/desktop/native/core/serving_watch.h"
#include "apps/desktop/native/core/web_ui_handle.h"
#include "common/ipv4.h"
#include "common/pool_config.h"
#include "components/dhcp/dhcp_server.h"
#include "components/failsafe/net_interface.h"
#include "components/profiles/profile_store.h"
#include "components/scan/scan_host.h"
#include "components/sharing/share_manager.h"
#include "platform/link_carrier.h"

namespace zantry {

struct AppStateInner {
  AppStateInner(DhcpServer::LogSink dhcp_log, platform::CarrierLookup carrier, PoolConfig pool,
                ProfileStore store, ShareManager share, std::vector<NetInterface> interfaces)
      : dhcp_server({.log = std::move(dhcp_log), .carrier = carrier}),
        link_carrier(std::move(carrier)),
        pool_config(std::move(pool)),
        profile_store(std::move(store)),
        share_manager(std::move(share)),
        interface_list(std::move(interfaces)) {}

  DhcpServer dhcp_server;
  // The server's carrier lookup, for the answers' view of the pool's cable; empty: the system's.
  platform::CarrierLookup link_carrier;
  PoolConfig pool_config;                      // as the user last set it; the server holds a copy
  std::optional<std::string> failsafe_reason;  // empty: the network counts as safe
  std::optional<FailsafeDetails> failsafe_details;
  // Advanced by every store of the two above, so a check run without the lock can tell
  // that another was stored meanwhile.
  std::uint64_t failsafe_stores = 0;
  // Advanced, by interface, by every store of a check that can tell whether another
  // server answers on that cable (a probe that listened the serving time-out to its end,
  // or one that heard a server), so a block's re-check can tell that one was stored
  // while it listened.
  std::unordered_map<std::string, std::uint64_t> cable_verdicts;
  // The blocks the probe found, by interface name: a block belongs to the cable, whatever
  // address or pool is chosen on it, and stays while another interface is chosen.
  std::unordered_map<std::string, FailsafeDetails> probe_blocks;
  // A block's re-check listens on a thread of its own; one at a time, while this is set.
  bool block_recheck_running = false;
  std::optional<std::string> server_error;      // why the server stopped by itself
  std::shared_ptr<ServingWatch> serving_watch;  // the running server's, else empty
  std::vector<ScanHost> scan_hosts;
  std::optional<std::string> scan_interface;
  std::unordered_map<Ipv4Addr, bool> scan_icmp;
  ProfileStore profile_store;
  ShareManager share_manager;
  std::vector<NetInterface> interface_list;  // as the watcher last stored it
  std::optional<std::string> default_route_uplink;
  bool simulate_safe_network = false;
};

struct AppState {
  template <typename... Args>
  explicit AppState(Args&&... inner_args) : inner(std::in_place, std::forward<Args>(inner_args)...) {}

  Guarded<AppStateInner> inner;
  Guarded<std::optional<WebUiHandle>> web_ui;
};

}  // namespace zantry
