#include "apps/desktop/native/commands/answer_records.h"

namespace zantry {
namespace {

// An object with room for its keys, so filling it moves nothing.
Json object_of(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}

// Appends a member. Each writer names each of its keys once, so the search for an
// existing key that assignment by key makes is skipped.
void add(Json& object, const char* key, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

template <typename T>
Json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return Json(*value);
}

Json optional_record(const std::optional<FailsafeDetails>& value) {
  if (!value) return nullptr;
  return to_json(*value);
}

template <typename Row>
Json rows(const std::vector<Row>& list) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(list.size());
  for (const auto& row : list) out.push_back(to_json(row));
  return out;
}

Json texts(const std::vector<std::string>& list) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(list.size());
  for (const auto& text : list) out.push_back(text);
  return out;
}

constexpr std::size_t kPoolKeys = 8;

void add_pool_keys(Json& out, const PoolConfigDto& r) {
  // Every field bound by name: a field added to the record stops the build here.
  const auto& [interface_name, server_ip, subnet_mask, gateway, dns, range_start, range_end,
               lease_time_secs] = r;
  add(out, "interfaceName", interface_name);
  add(out, "serverIp", server_ip);
  add(out, "subnetMask", subnet_mask);
  add(out, "gateway", optional_value(gateway));
  add(out, "dns", texts(dns));
  add(out, "rangeStart", range_start);
  add(out, "rangeEnd", range_end);
  add(out, "leaseTimeSecs", lease_time_secs);
}

}  // namespace

Json to_json(const FailsafeDetails& r) {
  Json out = object_of(6);
  add(out, "interfaceName", r.interface_name);
  add(out, "serverIp", r.server_ip);
  add(out, "route", r.route);
  add(out, "osDhcpHint", r.os_dhcp_hint);
  add(out, "dhcpProbe", r.dhcp_probe);
  add(out, "checkedAtUnix", r.checked_at_unix);
  return out;
}

Json to_json(const PoolConfigDto& r) {
  Json out = object_of(kPoolKeys);
  add_pool_keys(out, r);
  return out;
}

Json to_json(const InterfaceDto& r) {
  Json out = object_of(4);
  add(out, "name", r.name);
  add(out, "ipv4", r.ipv4);
  add(out, "netmask", r.netmask);
  add(out, "hasIpv4", r.has_ipv4);
  return out;
}

Json to_json(const LeaseDto& r) {
  Json out = object_of(3);
  add(out, "ip", r.ip);
  add(out, "mac", r.mac);
  add(out, "hostname", optional_value(r.hostname));
  return out;
}

Json to_json(const ScanHostDto& r) {
  Json out = object_of(7);
  add(out, "ip", r.ip);
  add(out, "mac", optional_value(r.mac));
  add(out, "hostname", optional_value(r.hostname));
  add(out, "manufacturer", optional_value(r.manufacturer));
  add(out, "identification", optional_value(r.identification));
  add(out, "reachable", optional_value(r.reachable));
  add(out, "reachableIcmp", optional_value(r.reachable_icmp));
  return out;
}

Json to_json(const ProfileDto& r) {
  Json out = object_of(2 + kPoolKeys);
  add(out, "id", r.id);
  add(out, "name", r.name);
  add_pool_keys(out, r.pool);
  return out;
}

Json to_json(const ShareStatusDto& r) {
  Json out = object_of(9);
  add(out, "enabled", r.enabled);
  add(out, "uplinkIface", r.uplink_iface);
  add(out, "downlinkIface", r.downlink_iface);
  add(out, "lanCidr", r.lan_cidr);
  add(out, "natStatus", r.nat_status);
  add(out, "natStatusLabel", r.nat_status_label);
  add(out, "platform", r.platform);
  add(out, "platformSupportsNat", r.platform_supports_nat);
  add(out, "lastError", optional_value(r.last_error));
  return out;
}

Json to_json(const FeatureFlags& r) {
  Json out = object_of(6);
  add(out, "multiDeviceLeases", r.multi_device_leases);
  add(out, "ouiLookup", r.oui_lookup);
  add(out, "profileSave", r.profile_save);
  add(out, "commercialUse", r.commercial_use);
  add(out, "fullLanScan", r.full_lan_scan);
  add(out, "internetSharing", r.internet_sharing);
  return out;
}

Json to_json(const AppSnapshot& r) {
  Json out = object_of(14);
  add(out, "dhcpRunning", r.dhcp_running);
  add(out, "failsafeOk", !r.failsafe_reason.has_value());
  add(out, "failsafeReason", optional_value(r.failsafe_reason));
  add(out, "failsafeDetails", optional_record(r.failsafe_details));
  add(out, "serverError", optional_value(r.server_error));
  add(out, "suggestedUplink", optional_value(r.suggested_uplink));
  add(out, "simulateSafeNetwork", r.simulate_safe_network);
  add(out, "pool", to_json(r.pool));
  add(out, "interfaces", rows(r.interfaces));
  add(out, "leases", rows(r.leases));
  add(out, "scanHosts", rows(r.scan_hosts));
  add(out, "profiles", rows(r.profiles));
  add(out, "features", to_json(r.features));
  add(out, "sharing", to_json(r.sharing));
  return out;
}

Json to_json(const PollStatus& r) {
  Json out = object_of(6);
  add(out, "interfaces", rows(r.interfaces));
  add(out, "failsafeOk", !r.failsafe_reason.has_value());
  add(out, "failsafeReason", optional_value(r.failsafe_reason));
  add(out, "failsafeDetails", optional_record(r.failsafe_details));
  add(out, "serverError", optional_value(r.server_error));
  add(out, "suggestedUplink", optional_value(r.suggested_uplink));
  return out;
}

Json to_json(const UpdateInfo& r) {
  Json out = object_of(7);
  add(out, "updateAvailable", r.update_available);
  add(out, "currentVersion", r.current_version);
  add(out, "latestVersion", optional_value(r.latest_version));
  add(out, "downloadUrl", optional_value(r.download_url));
  add(out, "pageUrl", optional_value(r.page_url));
  add(out, "dmgUrl", optional_value(r.dmg_url));
  add(out, "checked", r.checked);
  return out;
}

Json to_json(const WebUiInfo& r) {
  Json out = object_of(3);
  add(out, "url", r.url);
  add(out, "port", r.port);
  add(out, "bindHost", r.bind_host);
  return out;
}

Json to_json(const HelperProtocolInfo& r) {
  Json out = object_of(2);
  add(out, "expected", r.expected);
  add(out, "helper", optional_value(r.helper));
  return out;
}

Json to_json(const std::vector<InterfaceDto>& list) { return rows(list); }

}  // namespace zantry
