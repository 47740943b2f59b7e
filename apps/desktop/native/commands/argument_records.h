// Readers of the records that five commands take as argument. Each takes the parsed
// JSON value found under the command's argument key and gives the record or a refusal
// text ("invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "invalid length {}, expected {}", "missing field `{}`").
//
// A record is a JSON object or a JSON array of all its fields in declaration order
// (null standing for an absent optional field). Object members are visited in ascending
// byte order of their keys, whatever order the document gave them, so the same refusal
// is reported however the page ordered its keys; unknown keys are skipped unread. Types
// are checked before missing keys. The readers check form only: no text is trimmed or
// parsed here. Pure functions; safe on any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "apps/desktop/native/commands/answer_records.h"
#include "common/json.h"

namespace zantry {

struct ShareConfigDto {
  bool enabled = false;
  std::string uplink_iface;
  std::optional<std::string> downlink_iface;  // none: the pool's interface
  std::optional<std::string> lan_cidr;        // none: the empty text

  friend bool operator==(const ShareConfigDto&, const ShareConfigDto&) = default;
};

struct AssignRequest {
  std::string mac;
  std::optional<std::string> hostname;

  friend bool operator==(const AssignRequest&, const AssignRequest&) = default;
};

struct SaveProfileRequest {
  std::string name;
  std::optional<PoolConfigDto> pool;  // none: save the current pool

  friend bool operator==(const SaveProfileRequest&, const SaveProfileRequest&) = default;
};

struct RenameProfileRequest {
  std::string id;
  std::string name;

  friend bool operator==(const RenameProfileRequest&, const RenameProfileRequest&) = default;
};

[[nodiscard]] std::expected<PoolConfigDto, std::string> pool_config_dto_from_value(const Json& value);
[[nodiscard]] std::expected<ShareConfigDto, std::string> share_config_dto_from_value(const Json& value);
[[nodiscard]] std::expected<AssignRequest, std::string> assign_request_from_value(const Json& value);
// A refusal inside `pool` is the pool's own message, with no prefix.
[[nodiscard]] std::expected<SaveProfileRequest, std::string> save_profile_request_from_value(
    const Json& value);
[[nodiscard]] std::expected<RenameProfileRequest, std::string> rename_profile_request_from_value(
    const Json& value);

}  // namespace zantry
