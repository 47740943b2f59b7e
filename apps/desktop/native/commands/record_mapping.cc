/*
 * Turns the components' native values into the answer records the commands write, and maps native
 * enum states onto the fixed texts the front end compares. Each record is built field by field
 * from read-only input: profile_to_dto reuses pool_to_dto for its pool, and scan_hosts_to_dto
 * builds each row with scan_host_to_dto, which derives identification, then overlays the ICMP
 * result from the map. The labels are views of string literals, so they stay valid after the call.
 */
#include "apps/desktop/native/commands/record_mapping.h"
#include "apps/desktop/native/commands/record_mapping_internal.h"

#include <fmt/format.h>

#include "common/mac_addr.h"
#include "common/text.h"
#include "components/profiles/profile_store.h"

namespace zantry {
namespace {

std::vector<std::string> address_texts(const std::vector<Ipv4Addr>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& a : list) out.push_back(a.to_string());
  return out;
}

std::optional<std::string> address_text(const std::optional<Ipv4Addr>& a) {
  if (!a) return std::nullopt;
  return a->to_string();
}

// Returns the trimmed copy, so "  laptop\t" becomes "laptop"; a text that trims to nothing, such
// as "   ", counts as absent so identification falls through to its next source.
std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// In each label function the last enumerator breaks out and shares the fallback return with any
// out-of-range value, so a label is always returned, and listing every enumerator without a
// default keeps -Wswitch able to flag a new one.
std::string_view route_label(RouteStatus route) {
  switch (route) {
    case RouteStatus::Present:
      return "present";
    case RouteStatus::Absent:
      return "absent";
    case RouteStatus::Unknown:
      break;
  }
  return "unknown";
}

std::string_view probe_label(ProbeOutcome probe) {
  switch (probe) {
    case ProbeOutcome::ForeignServer:
      return "foreign-server";
    case ProbeOutcome::NoForeignServer:
      return "no-foreign-server";
    case ProbeOutcome::Disabled:
      return "disabled";
    case ProbeOutcome::Skipped:
      break;
  }
  return "skipped";
}

std::string_view serving_state_label(DhcpServer::AnswerState state) {
  switch (state) {
    case DhcpServer::AnswerState::AwaitingProbe:
      return "listening";
    case DhcpServer::AnswerState::InterfaceMissing:
      return "waitingForInterface";
    case DhcpServer::AnswerState::PoolHeld:
      return "poolHeld";
    case DhcpServer::AnswerState::Answering:
      break;
  }
  return "answering";
}

std::string_view share_state_label(ShareState::Kind kind) {
  switch (kind) {
    case ShareState::Kind::Off:
      return "idle";
    case ShareState::Kind::Armed:
      return "armed";
    case ShareState::Kind::NatActive:
      return "active";
    case ShareState::Kind::Error:
      return "error";
    case ShareState::Kind::Unsupported:
      break;
  }
  return "unsupported";
}

std::string_view platform_label(SharePlatform platform) {
  switch (platform) {
    case SharePlatform::MacOs:
      return "macOS";
    case SharePlatform::Windows:
      return "Windows";
    case SharePlatform::Unsupported:
      break;
  }
  return "unsupported";
}

// Addresses become text through to_string; a missing gateway stays none rather than an empty
// string.
PoolConfigDto pool_to_dto(const PoolConfig& pool) {
  // Every field bound by name: a field added to the pool stops the build here.
  const auto& [interface_name, server_ip, subnet_mask, gateway, dns, range_start, range_end,
               lease_time_secs] = pool;
  return PoolConfigDto{
      .interface_name = interface_name,
      .server_ip = server_ip.to_string(),
      .subnet_mask = subnet_mask.to_string(),
      .gateway = address_text(gateway),
      .dns = address_texts(dns),
      .range_start = range_start.to_string(),
      .range_end = range_end.to_string(),
      .lease_time_secs = lease_time_secs,
  };
}

ProfileDto profile_to_dto(const SavedProfile& profile) {
  return ProfileDto{.id = profile.id, .name = profile.name, .pool = pool_to_dto(profile.pool)};
}

InterfaceDto interface_to_dto(const NetInterface& nic) {
  return InterfaceDto{
      .name = nic.name,
      .ipv4 = nic.has_ipv4 ? nic.ipv4.to_string() : std::string(),
      .netmask = nic.has_ipv4 ? nic.netmask.to_string() : std::string(),
      .has_ipv4 = nic.has_ipv4,
  };
}

LeaseDto lease_to_dto(const ActiveLease& lease) {
  return LeaseDto{.ip = lease.ip.to_string(), .mac = format_mac(lease.mac), .hostname = lease.hostname};
}

std::optional<std::string> identification(const ScanHost& host) {
  if (auto name = trimmed_unless_blank(host.hostname)) return name;
  if (auto maker = trimmed_unless_blank(host.manufacturer)) return maker;
  if (host.mac) {
    const auto& b = host.mac->bytes;
    return fmt::format("{:02X}:{:02X}:{:02X}", b[3], b[4], b[5]);
  }
  return std::nullopt;
}

// hostname and manufacturer are copied untrimmed, so the row keeps the raw texts beside the
// trimmed identification; reachable_icmp starts none for scan_hosts_to_dto to fill.
ScanHostDto scan_host_to_dto(const ScanHost& host) {
  return ScanHostDto{
      .ip = host.ip.to_string(),
      .mac = host.mac ? std::optional<std::string>(format_mac(*host.mac)) : std::nullopt,
      .hostname = host.hostname,
      .manufacturer = host.manufacturer,
      .identification = identification(host),
      .reachable = host.reachable,
      .reachable_icmp = std::nullopt,
  };
}

std::vector<ScanHostDto> scan_hosts_to_dto(const std::vector<ScanHost>& hosts,
                                           const std::unordered_map<Ipv4Addr, bool>& scan_icmp) {
  std::vector<ScanHostDto> out;
  out.reserve(hosts.size());
  for (const auto& host : hosts) {
    auto row = scan_host_to_dto(host);
    // A host absent from scan_icmp keeps none rather than false, so a missing result stays
    // distinguishable from a false one.
    if (auto it = scan_icmp.find(host.ip); it != scan_icmp.end()) row.reachable_icmp = it->second;
    out.push_back(std::move(row));
  }
  return out;
}

// nat_status is the fixed label of the state's kind while nat_status_label is the view's own text,
// so an Off view writes "idle" beside "Off".
ShareStatusDto share_status_to_dto(const ShareStatusView& view) {
  return ShareStatusDto{
      .enabled = view.enabled,
      .uplink_iface = view.uplink,
      .downlink_iface = view.downlink,
      .lan_cidr = view.lan_cidr,
      .nat_status = std::string(share_state_label(view.state.kind)),
      .nat_status_label = view.state_label,
      .platform = std::string(platform_label(view.platform)),
      .platform_supports_nat = view.platform_supports_nat,
      .last_error = view.last_error,
  };
}

}  // namespace zantry
