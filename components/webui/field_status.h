// The one record the status page shows, its JSON form and the provider interface that
// builds a fresh one for every request.
//
// The record owns all it holds (values, no views or pointers); it is built, answered
// and dropped per request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace zantry {

struct FieldLeaseRow {
  std::string ip;
  std::string mac;
  std::optional<std::string> hostname;
};

struct FieldScanRow {
  std::string ip;
  std::optional<std::string> mac;
  std::optional<std::string> hostname;
  std::optional<std::string> manufacturer;
};

struct FieldFeatures {
  bool full_lan_scan = true;
  bool oui_lookup = true;
};

// The page's fixed wording, "copy" in the JSON (copy as in text, not a copy of the
// record): the same texts the desktop window shows.
struct FieldStatusCopy {
  std::string open_web_ui;
  std::string waiting_for_device;
  std::string failsafe_toast;
};

// "Open web UI", "Waiting for device…", "Unsafe network — DHCP not started".
FieldStatusCopy default_ui_texts();

inline constexpr const char* kFailsafeHeading = "Startup blocked";
inline constexpr const char* kControlHint =
    "Read-only field status. Start / Stop DHCP from the Zantry desktop app (failsafe stays hard-blocked there).";

// A default-constructed record carries the fixed texts and switches already.
struct FieldStatus {
  bool dhcp_running = false;
  bool failsafe_ok = true;
  std::optional<std::string> failsafe_reason;
  std::string failsafe_heading = kFailsafeHeading;
  std::string interface_name;
  std::string server_ip;
  std::vector<FieldLeaseRow> leases;
  std::vector<FieldScanRow> scan_hosts;
  FieldFeatures features;
  std::string control_hint = kControlHint;
  FieldStatusCopy copy = default_ui_texts();
};

Json to_json(const FieldStatus& status);

// Compact JSON in the record's key order, null for absent values.
std::string serialize_field_status(const FieldStatus& status);

// Builds the record for one request. Shared by every request of a server, which calls
// it on a thread of its own, one call at a time; it may block.
class FieldStatusSource {
 public:
  virtual ~FieldStatusSource() = default;
  virtual FieldStatus collect_field_status() = 0;
};

}  // namespace zantry
