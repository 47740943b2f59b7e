#include "apps/desktop/native/core/field_status_source.h"

#include "apps/desktop/native/core/dhcp_commands.h"
#include "apps/desktop/native/core/upkeep.h"
#include "common/mac_addr.h"
#include "components/scan/merge_devices.h"

namespace zantry {

namespace {

// The record from the caller's locked state; reads the lease table once. The leases
// always take part in the device list, whatever interface the last scan was of.
FieldStatus build_field_status(const AppStateInner& inner) {
  FieldStatus status;
  status.dhcp_running = inner.dhcp_server.is_running();
  status.failsafe_reason = inner.failsafe_reason;
  status.failsafe_ok = !inner.failsafe_reason;
  status.interface_name = inner.pool_config.interface_name;
  status.server_ip = inner.pool_config.server_ip.to_string();

  const std::vector<ActiveLease> leases = inner.dhcp_server.leases();
  status.leases.reserve(leases.size());
  for (const auto& lease : leases) {
    status.leases.push_back({lease.ip.to_string(), format_mac(lease.mac), lease.hostname});
  }
  for (const auto& host : merge_devices(leases, inner.scan_hosts)) {
    status.scan_hosts.push_back({host.ip.to_string(),
                                 host.mac ? std::optional(format_mac(*host.mac)) : std::nullopt,
                                 host.hostname, host.manufacturer});
  }
  return status;
}

}  // namespace

FieldStatus AppFieldStatusSource::collect_field_status() {
  auto inner = state_->inner.lock();
  check_server_exit(*inner);
  if (!probe_block_stands(state_, seams_, *inner)) refresh_failsafe(*inner, seams_);
  return build_field_status(*inner);
}

}  // namespace zantry
