/*
 * Turns each answer record into a JSON object whose keys are appended in the order its writer
 * lists them, so the written text keeps that order. object_of builds every object here.
 * optional_value and optional_record turn an absent value into null, and rows turns each list into
 * an array of its rows' own objects. A record nested in a snapshot or a poll status goes through
 * the same to_json overload as when it is written alone.
 */
#include "apps/desktop/native/commands/answer_records.h"

#include <cstddef>
#include <utility>

namespace zantry {
namespace {

using Member = std::pair<const char*, Json>;

// An object of `members` in their order, then the members of `more` (a nested record
// written flat), with room for all of them made first, so filling it moves nothing.
// Each writer names each of its keys once, so the search for an existing key that
// assignment by key makes is skipped.
template <std::size_t N>
Json object_of(Member (&&members)[N], Json::object_t&& more = {}) {
  Json out = Json::object();
  auto& object = out.get_ref<Json::object_t&>();
  object.reserve(N + more.size());
  // Values are moved out of the temporary initializer array, which the rvalue reference gives up,
  // and go in listing order, followed by the members of more.
  for (auto& [key, value] : members) object.emplace_back(key, std::move(value));
  for (auto& [key, value] : more) object.emplace_back(key, std::move(value));
  return out;
}

template <typename T>
Json optional_value(const std::optional<T>& value) {
  // An absent value is written as null, so its key is always present; for example, a LeaseDto with
  // no hostname gives "hostname":null.
  if (!value) return nullptr;
  return Json(*value);
}

// This is kept apart from optional_value because a present FailsafeDetails is written by its own
// to_json, which gives the same object as in every other record that holds one.
Json optional_record(const std::optional<FailsafeDetails>& value) {
  if (!value) return nullptr;
  return to_json(*value);
}

template <typename Row>
Json rows(const std::vector<Row>& list) {
  // This is always an array, so an empty list writes [] and never null; each row goes through the
  // to_json overload that overload resolution picks for Row.
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(list.size());
  for (const auto& row : list) out.push_back(to_json(row));
  return out;
}

}  // namespace

Json to_json(const FailsafeDetails& r) {
  return object_of({
      {"interfaceName", r.interface_name},
      {"serverIp", r.server_ip},
      {"route", r.route},
      {"osDhcpHint", r.os_dhcp_hint},
      {"dhcpProbe", r.dhcp_probe},
      {"checkedAtUnix", r.checked_at_unix},
  });
}

Json to_json(const InterfaceDto& r) {
  return object_of({
      {"name", r.name},
      {"ipv4", r.ipv4},
      {"netmask", r.netmask},
      {"hasIpv4", r.has_ipv4},
  });
}

Json to_json(const LeaseDto& r) {
  return object_of({
      {"ip", r.ip},
      {"mac", r.mac},
      {"hostname", optional_value(r.hostname)},
  });
}

Json to_json(const ScanHostDto& r) {
  return object_of({
      {"ip", r.ip},
      {"mac", optional_value(r.mac)},
      {"hostname", optional_value(r.hostname)},
      {"manufacturer", optional_value(r.manufacturer)},
      {"identification", optional_value(r.identification)},
      {"reachable", optional_value(r.reachable)},
      {"reachableIcmp", optional_value(r.reachable_icmp)},
  });
}

Json to_json(const ProfileDto& r) {
  // The pool's keys follow, flat, as the pool's own writer gives them.
  Json pool = to_json(r.pool);
  // pool is a local value, so its object can be moved into the result. A profile gives id and
  // name, then interfaceName through leaseTimeSecs, ten keys in all.
  return object_of({{"id", r.id}, {"name", r.name}}, std::move(pool.get_ref<Json::object_t&>()));
}

Json to_json(const ShareStatusDto& r) {
  return object_of({
      {"enabled", r.enabled},
      {"uplinkIface", r.uplink_iface},
      {"downlinkIface", r.downlink_iface},
      {"lanCidr", r.lan_cidr},
      {"natStatus", r.nat_status},
      {"natStatusLabel", r.nat_status_label},
      {"platform", r.platform},
      {"platformSupportsNat", r.platform_supports_nat},
      {"lastError", optional_value(r.last_error)},
  });
}

Json to_json(const FeatureFlags& r) {
  return object_of({
      {"multiDeviceLeases", r.multi_device_leases},
      {"ouiLookup", r.oui_lookup},
      {"profileSave", r.profile_save},
      {"commercialUse", r.commercial_use},
      {"fullLanScan", r.full_lan_scan},
      {"internetSharing", r.internet_sharing},
  });
}

Json to_json(const AppSnapshot& r) {
  // failsafeOk is worked out here: with failsafe_reason set to some text, failsafeOk is false and
  // failsafeReason carries the text; with none, they are true and null. The pool is written nested
  // under "pool", unlike a profile's flat pool keys.
  return object_of({
      {"dhcpRunning", r.dhcp_running},
      {"failsafeOk", !r.failsafe_reason.has_value()},
      {"failsafeReason", optional_value(r.failsafe_reason)},
      {"failsafeDetails", optional_record(r.failsafe_details)},
      {"serverError", optional_value(r.server_error)},
      {"suggestedUplink", optional_value(r.suggested_uplink)},
      {"simulateSafeNetwork", r.simulate_safe_network},
      {"pool", to_json(r.pool)},
      {"interfaces", rows(r.interfaces)},
      {"leases", rows(r.leases)},
      {"scanHosts", rows(r.scan_hosts)},
      {"profiles", rows(r.profiles)},
      {"features", to_json(r.features)},
      {"sharing", to_json(r.sharing)},
      {"carrier", optional_value(r.carrier)},
      {"servingState", optional_value(r.serving_state)},
      {"profilesError", optional_value(r.profiles_error)},
  });
}

Json to_json(const PollStatus& r) {
  // The failsafe, carrier and serving keys use the same writers as the snapshot's, so equal values
  // give equal text in both answers; interfaces comes first here.
  return object_of({
      {"interfaces", rows(r.interfaces)},
      {"failsafeOk", !r.failsafe_reason.has_value()},
      {"failsafeReason", optional_value(r.failsafe_reason)},
      {"failsafeDetails", optional_record(r.failsafe_details)},
      {"serverError", optional_value(r.server_error)},
      {"suggestedUplink", optional_value(r.suggested_uplink)},
      {"carrier", optional_value(r.carrier)},
      {"servingState", optional_value(r.serving_state)},
  });
}

Json to_json(const UpdateInfo& r) {
  return object_of({
      {"updateAvailable", r.update_available},
      {"currentVersion", r.current_version},
      {"latestVersion", optional_value(r.latest_version)},
      {"downloadUrl", optional_value(r.download_url)},
      {"pageUrl", optional_value(r.page_url)},
      {"dmgUrl", optional_value(r.dmg_url)},
      {"checked", r.checked},
  });
}

Json to_json(const WebUiInfo& r) {
  return object_of({
      {"url", r.url},
      {"port", r.port},
      {"bindHost", r.bind_host},
  });
}

Json to_json(const HelperProtocolInfo& r) {
  // An absent helper is written as null, while expected is always written as a number.
  return object_of({
      {"expected", r.expected},
      {"helper", optional_value(r.helper)},
  });
}

// The interface list written whole as an answer; an empty list gives [].
Json to_json(const std::vector<InterfaceDto>& list) { return rows(list); }

}  // namespace zantry
