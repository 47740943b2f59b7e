#include "apps/desktop/native/commands/answer_records.h"

namespace zantry {
namespace {

// An object with room for its keys, so filling it moves nothing.
Json object_of(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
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

void add_pool_keys(Json& out, const PoolConfigDto& r) {
  out["interfaceName"] = r.interface_name;
  out["serverIp"] = r.server_ip;
  out["subnetMask"] = r.subnet_mask;
  out["gateway"] = optional_value(r.gateway);
  out["dns"] = texts(r.dns);
  out["rangeStart"] = r.range_start;
  out["rangeEnd"] = r.range_end;
  out["leaseTimeSecs"] = r.lease_time_secs;
}

}  // namespace

Json to_json(const FailsafeDetails& r) {
  Json out = object_of(6);
  out["interfaceName"] = r.interface_name;
  out["serverIp"] = r.server_ip;
  out["route"] = r.route;
  out["osDhcpHint"] = r.os_dhcp_hint;
  out["dhcpProbe"] = r.dhcp_probe;
  out["checkedAtUnix"] = r.checked_at_unix;
  return out;
}

Json to_json(const PoolConfigDto& r) {
  Json out = object_of(8);
  add_pool_keys(out, r);
  return out;
}

Json to_json(const InterfaceDto& r) {
  Json out = object_of(4);
  out["name"] = r.name;
  out["ipv4"] = r.ipv4;
  out["netmask"] = r.netmask;
  out["hasIpv4"] = r.has_ipv4;
  return out;
}

Json to_json(const LeaseDto& r) {
  Json out = object_of(3);
  out["ip"] = r.ip;
  out["mac"] = r.mac;
  out["hostname"] = optional_value(r.hostname);
  return out;
}

Json to_json(const ScanHostDto& r) {
  Json out = object_of(7);
  out["ip"] = r.ip;
  out["mac"] = optional_value(r.mac);
  out["hostname"] = optional_value(r.hostname);
  out["manufacturer"] = optional_value(r.manufacturer);
  out["identification"] = optional_value(r.identification);
  out["reachable"] = optional_value(r.reachable);
  out["reachableIcmp"] = optional_value(r.reachable_icmp);
  return out;
}

Json to_json(const ProfileDto& r) {
  Json out = object_of(10);
  out["id"] = r.id;
  out["name"] = r.name;
  add_pool_keys(out, r.pool);
  return out;
}

Json to_json(const ShareStatusDto& r) {
  Json out = object_of(9);
  out["enabled"] = r.enabled;
  out["uplinkIface"] = r.uplink_iface;
  out["downlinkIface"] = r.downlink_iface;
  out["lanCidr"] = r.lan_cidr;
  out["natStatus"] = r.nat_status;
  out["natStatusLabel"] = r.nat_status_label;
  out["platform"] = r.platform;
  out["platformSupportsNat"] = r.platform_supports_nat;
  out["lastError"] = optional_value(r.last_error);
  return out;
}

Json to_json(const FeatureFlags& r) {
  Json out = object_of(6);
  out["multiDeviceLeases"] = r.multi_device_leases;
  out["ouiLookup"] = r.oui_lookup;
  out["profileSave"] = r.profile_save;
  out["commercialUse"] = r.commercial_use;
  out["fullLanScan"] = r.full_lan_scan;
  out["internetSharing"] = r.internet_sharing;
  return out;
}

Json to_json(const AppSnapshot& r) {
  Json out = object_of(14);
  out["dhcpRunning"] = r.dhcp_running;
  out["failsafeOk"] = !r.failsafe_reason.has_value();
  out["failsafeReason"] = optional_value(r.failsafe_reason);
  out["failsafeDetails"] = optional_record(r.failsafe_details);
  out["serverError"] = optional_value(r.server_error);
  out["suggestedUplink"] = optional_value(r.suggested_uplink);
  out["simulateSafeNetwork"] = r.simulate_safe_network;
  out["pool"] = to_json(r.pool);
  out["interfaces"] = rows(r.interfaces);
  out["leases"] = rows(r.leases);
  out["scanHosts"] = rows(r.scan_hosts);
  out["profiles"] = rows(r.profiles);
  out["features"] = to_json(r.features);
  out["sharing"] = to_json(r.sharing);
  return out;
}

Json to_json(const PollStatus& r) {
  Json out = object_of(6);
  out["interfaces"] = rows(r.interfaces);
  out["failsafeOk"] = !r.failsafe_reason.has_value();
  out["failsafeReason"] = optional_value(r.failsafe_reason);
  out["failsafeDetails"] = optional_record(r.failsafe_details);
  out["serverError"] = optional_value(r.server_error);
  out["suggestedUplink"] = optional_value(r.suggested_uplink);
  return out;
}

Json to_json(const UpdateInfo& r) {
  Json out = object_of(7);
  out["updateAvailable"] = r.update_available;
  out["currentVersion"] = r.current_version;
  out["latestVersion"] = optional_value(r.latest_version);
  out["downloadUrl"] = optional_value(r.download_url);
  out["pageUrl"] = optional_value(r.page_url);
  out["dmgUrl"] = optional_value(r.dmg_url);
  out["checked"] = r.checked;
  return out;
}

Json to_json(const WebUiInfo& r) {
  Json out = object_of(3);
  out["url"] = r.url;
  out["port"] = r.port;
  out["bindHost"] = r.bind_host;
  return out;
}

Json to_json(const HelperProtocolInfo& r) {
  Json out = object_of(2);
  out["expected"] = r.expected;
  out["helper"] = optional_value(r.helper);
  return out;
}

Json to_json(const std::vector<InterfaceDto>& list) { return rows(list); }

}  // namespace zantry
