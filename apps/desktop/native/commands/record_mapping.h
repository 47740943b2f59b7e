// From the components' native values to answer rows, and the label tables that turn
// native states into the texts the front end compares against. Every function takes its
// input read-only, makes a new record and cannot fail. Pure; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/desktop/native/commands/answer_records.h"
#include "common/active_lease.h"
#include "common/ipv4.h"
#include "common/pool_config.h"
#include "components/dhcp/dhcp_server.h"
#include "components/failsafe/dhcp_probe.h"
#include "components/failsafe/net_interface.h"
#include "components/failsafe/route_check.h"
#include "components/profiles/profile_file.h"
#include "components/scan/scan_host.h"
#include "components/sharing/share_backend.h"
#include "components/sharing/share_manager.h"

namespace zantry {

// "present", "absent", "unknown".
std::string_view route_label(RouteStatus route);
// "foreign-server", "no-foreign-server", "disabled", "skipped".
std::string_view probe_label(ProbeOutcome probe);
// "answering", "listening", "waitingForInterface", "poolHeld".
std::string_view serving_state_label(DhcpServer::AnswerState state);

PoolConfigDto pool_to_dto(const PoolConfig& pool);
ProfileDto profile_to_dto(const SavedProfile& profile);
InterfaceDto interface_to_dto(const NetInterface& nic);
LeaseDto lease_to_dto(const ActiveLease& lease);

// One row per host, in list order; reachableIcmp from `scan_icmp` where it holds the
// host's address.
std::vector<ScanHostDto> scan_hosts_to_dto(const std::vector<ScanHost>& hosts,
                                           const std::unordered_map<Ipv4Addr, bool>& scan_icmp);

ShareStatusDto share_status_to_dto(const ShareStatusView& view);

}  // namespace zantry
