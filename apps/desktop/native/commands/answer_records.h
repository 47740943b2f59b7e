// The answer records of the native commands: plain values that hold their own copies of
// every text, built fresh for one answer, written once and dropped.
//
// Each record has one writer. It gives compact JSON with the keys in the record's fixed
// order, every key present (an absent value is null, a list is never null), texts
// escaped only where JSON requires it (non-ASCII stays raw UTF-8, invalid UTF-8 becomes
// U+FFFD). A record nested in another is written by its own writer, so the same value
// gives the same text wherever it appears. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/json.h"
#include "components/update/update_check.h"  // UpdateInfo, the answer of check_for_update

namespace zantry {

struct FailsafeDetails {
  std::string interface_name;  // as the check received it
  std::string server_ip;
  std::string route;  // route_label()
  bool os_dhcp_hint = false;
  std::string dhcp_probe;  // probe_label()
  std::uint64_t checked_at_unix = 0;
};

struct PoolConfigDto {
  std::string interface_name;
  std::string server_ip;
  std::string subnet_mask;
  std::optional<std::string> gateway;
  std::vector<std::string> dns;
  std::string range_start;
  std::string range_end;
  std::uint32_t lease_time_secs = 0;

  friend bool operator==(const PoolConfigDto&, const PoolConfigDto&) = default;
};

struct InterfaceDto {
  std::string name;
  std::string ipv4;     // empty without IPv4
  std::string netmask;  // empty without IPv4
  bool has_ipv4 = false;
};

struct LeaseDto {
  std::string ip;
  std::string mac;
  std::optional<std::string> hostname;
};

struct ScanHostDto {
  std::string ip;
  std::optional<std::string> mac;
  std::optional<std::string> hostname;      // as found, untrimmed
  std::optional<std::string> manufacturer;  // as found, untrimmed
  std::optional<std::string> identification;
  std::optional<bool> reachable;
  std::optional<bool> reachable_icmp;
};

// Written as the eight pool keys after id and name, not as a nested object.
struct ProfileDto {
  std::string id;
  std::string name;
  PoolConfigDto pool;
};

struct ShareStatusDto {
  bool enabled = false;
  std::string uplink_iface;
  std::string downlink_iface;
  std::string lan_cidr;
  std::string nat_status;        // "idle", "armed", "active", "error" or "unsupported"
  std::string nat_status_label;  // the share manager's own wording
  std::string platform;          // "macOS", "Windows" or "unsupported"
  bool platform_supports_nat = false;
  std::optional<std::string> last_error;
};

struct FeatureFlags {
  bool multi_device_leases = true;
  bool oui_lookup = true;
  bool profile_save = true;
  bool commercial_use = true;
  bool full_lan_scan = true;
  bool internet_sharing = true;
};

// `failsafeOk` is not stored: it is written as "failsafe_reason is none", so the two
// can never disagree.
struct AppSnapshot {
  bool dhcp_running = false;
  std::optional<std::string> failsafe_reason;
  std::optional<FailsafeDetails> failsafe_details;
  std::optional<std::string> server_error;
  std::optional<std::string> suggested_uplink;
  bool simulate_safe_network = false;
  PoolConfigDto pool;
  std::vector<InterfaceDto> interfaces;
  std::vector<LeaseDto> leases;
  std::vector<ScanHostDto> scan_hosts;
  std::vector<ProfileDto> profiles;
  FeatureFlags features;
  ShareStatusDto sharing;
  // The pool's interface's carrier; nothing when no interface is chosen or it is not there.
  std::optional<bool> carrier;
  // serving_state_label() while the server runs, else nothing.
  std::optional<std::string> serving_state;
  // Why the saved profiles could not be read (the text a change is refused with); none
  // when they were.
  std::optional<std::string> profiles_error;
};

// The answer of poll_status; each field means what the snapshot's field of that name does.
struct PollStatus {
  std::vector<InterfaceDto> interfaces;
  std::optional<std::string> failsafe_reason;
  std::optional<FailsafeDetails> failsafe_details;
  std::optional<std::string> server_error;
  std::optional<std::string> suggested_uplink;
  std::optional<bool> carrier;
  std::optional<std::string> serving_state;
};

struct WebUiInfo {
  std::string url;
  std::uint16_t port = 0;
  std::string bind_host;
};

struct HelperProtocolInfo {
  std::uint32_t expected = 0;
  std::optional<std::uint32_t> helper;
};

// The JSON value of each record, for nesting. Keys in the record's order.
Json to_json(const FailsafeDetails& r);
Json to_json(const PoolConfigDto& r);
Json to_json(const InterfaceDto& r);
Json to_json(const LeaseDto& r);
Json to_json(const ScanHostDto& r);
Json to_json(const ProfileDto& r);
Json to_json(const ShareStatusDto& r);
Json to_json(const FeatureFlags& r);
Json to_json(const AppSnapshot& r);
Json to_json(const PollStatus& r);
Json to_json(const UpdateInfo& r);
Json to_json(const WebUiInfo& r);
Json to_json(const HelperProtocolInfo& r);
Json to_json(const std::vector<InterfaceDto>& rows);

// The records written whole, as answers or in their golden texts: write_json takes no
// other, and answer_records_test.cc fails for one without its golden in tests/contract/.
using WrittenRecords =
    std::tuple<FailsafeDetails, PoolConfigDto, std::vector<InterfaceDto>, LeaseDto, ScanHostDto, ProfileDto,
               ShareStatusDto, AppSnapshot, PollStatus, UpdateInfo, WebUiInfo, HelperProtocolInfo>;

template <typename Record, typename List>
inline constexpr bool kListedRecord = false;
template <typename Record, typename... Listed>
inline constexpr bool kListedRecord<Record, std::tuple<Listed...>> = (std::is_same_v<Record, Listed> || ...);

// The record's compact JSON text: the answer as it goes to the page, never re-parsed.
template <typename Record>
std::string write_json(const Record& record) {
  static_assert(kListedRecord<Record, WrittenRecords>, "a record written whole belongs in WrittenRecords");
  return dump_json(to_json(record));
}

}  // namespace zantry
