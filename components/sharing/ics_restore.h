// The record of what Internet Connection Sharing looked like before an enable changed
// it: every connection's sharing state and the two scope registry values. It is the
// only memory of the previous configuration and lives in memory only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantry {

struct IcsConnectionSnapshot {
  std::string name;
  bool sharing_enabled = false;
  std::uint8_t sharing_type = 0;  // 0 public, 1 private; 0 when not shared

  friend bool operator==(const IcsConnectionSnapshot&, const IcsConnectionSnapshot&) = default;
};

// Fields in the key order of every writer.
struct WindowsIcsRestore {
  std::string uplink;
  std::string downlink;
  std::vector<IcsConnectionSnapshot> connections;
  std::optional<std::string> previous_scope_address;
  std::optional<std::string> previous_scope_address_backup;
  bool scope_address_changed = false;
  std::optional<std::string> applied_scope_gateway;

  friend bool operator==(const WindowsIcsRestore&, const WindowsIcsRestore&) = default;
};

// Reads one JSON object (or an array of the fields in order) followed by nothing but
// JSON white space. A failure is the reader's text ending in " at line {} column {}",
// where reading stopped: "missing field `{}`", "duplicate field `{}`", "invalid type: …",
// "invalid value: …", "invalid length …", "trailing characters" or a syntax error.
[[nodiscard]] std::expected<WindowsIcsRestore, std::string> parse_ics_restore(std::string_view text);

// Compact JSON, every key in order, absent texts as null. Cannot fail for a record in
// memory; the error side exists for the caller's contract.
[[nodiscard]] std::expected<std::string, std::string> serialize_ics_restore(const WindowsIcsRestore& restore);

}  // namespace zantry
