/*
 * Supplies the page's default wording and turns a FieldStatus into the JSON the status page reads,
 * with camelCase keys and null for every absent optional text.
 */
#include "components/webui/field_status.h"

namespace zantry {
namespace {

// Absent text becomes JSON null rather than a missing key, so every key is present in every
// record.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

FieldStatusCopy default_ui_texts() {
  return {
      .open_web_ui = "Open web UI",
      .waiting_for_device = "Waiting for device\u2026",
      .failsafe_toast = "Unsafe network \u2014 DHCP not started",
  };
}

Json to_json(const FieldStatus& s) {
  Json leases = Json::array();
  // A lease row always has a MAC text, while a scan row's MAC may be null.
  for (const auto& row : s.leases) {
    leases.push_back(Json{{"ip", row.ip}, {"mac", row.mac}, {"hostname", optional_text(row.hostname)}});
  }
  Json hosts = Json::array();
  for (const auto& row : s.scan_hosts) {
    hosts.push_back(Json{{"ip", row.ip},
                         {"mac", optional_text(row.mac)},
                         {"hostname", optional_text(row.hostname)},
                         {"manufacturer", optional_text(row.manufacturer)}});
  }
  // Features and wording are nested objects under "features" and "copy".
  return Json{
      {"dhcpRunning", s.dhcp_running},
      {"failsafeOk", s.failsafe_ok},
      {"failsafeReason", optional_text(s.failsafe_reason)},
      {"failsafeHeading", s.failsafe_heading},
      {"interfaceName", s.interface_name},
      {"serverIp", s.server_ip},
      {"leases", std::move(leases)},
      {"scanHosts", std::move(hosts)},
      {"features", Json{{"fullLanScan", s.features.full_lan_scan}, {"ouiLookup", s.features.oui_lookup}}},
      {"controlHint", s.control_hint},
      {"copy", Json{{"openWebUi", s.copy.open_web_ui},
                    {"waitingForDevice", s.copy.waiting_for_device},
                    {"failsafeToast", s.copy.failsafe_toast}}},
  };
}

std::string serialize_field_status(const FieldStatus& status) { return dump_json(to_json(status)); }

}  // namespace zantry
