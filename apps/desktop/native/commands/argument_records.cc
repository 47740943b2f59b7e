#include "apps/desktop/native/commands/argument_records.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "common/json_record.h"

namespace zantry {
namespace {

using Refusal = std::optional<std::string>;

// A record of `fields`, its object form read in byte order of the keys.
template <typename Record, std::size_t N>
std::expected<Record, std::string> read_record(const Json& value, std::string_view name,
                                               const std::array<JsonRecordField<Record>, N>& fields) {
  Record out;
  if (auto refused = read_json_record_by_key(value, name, fields, out)) return std::unexpected(*refused);
  return out;
}

// Field readers: each stores into `out` or gives the refusal.
Refusal read_text(const Json& v, std::string& out) {
  auto text = json_read_string(v);
  if (!text) return text.error();
  out = std::move(*text);
  return std::nullopt;
}

Refusal read_optional_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto refused = read_text(v, text)) return refused;
  out = std::move(text);
  return std::nullopt;
}

Refusal read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return json_invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

Refusal read_texts(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return json_invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const auto& element : v) {
    std::string text;
    if (auto refused = read_text(element, text)) return refused;
    out.push_back(std::move(text));
  }
  return std::nullopt;
}

Refusal read_u32(const Json& v, std::uint32_t& out) {
  auto n = json_read_u32(v);
  if (!n) return n.error();
  out = *n;
  return std::nullopt;
}

using Pool = PoolConfigDto;
constexpr auto kPoolFields = std::to_array<JsonRecordField<Pool>>({
    {{"interfaceName"}, [](const Json& v, Pool& r) { return read_text(v, r.interface_name); }},
    {{"serverIp"}, [](const Json& v, Pool& r) { return read_text(v, r.server_ip); }},
    {{"subnetMask"}, [](const Json& v, Pool& r) { return read_text(v, r.subnet_mask); }},
    {{"gateway", false}, [](const Json& v, Pool& r) { return read_optional_text(v, r.gateway); }},
    {{"dns"}, [](const Json& v, Pool& r) { return read_texts(v, r.dns); }},
    {{"rangeStart"}, [](const Json& v, Pool& r) { return read_text(v, r.range_start); }},
    {{"rangeEnd"}, [](const Json& v, Pool& r) { return read_text(v, r.range_end); }},
    {{"leaseTimeSecs"}, [](const Json& v, Pool& r) { return read_u32(v, r.lease_time_secs); }},
});

using Share = ShareConfigDto;
constexpr auto kShareFields = std::to_array<JsonRecordField<Share>>({
    {{"enabled"}, [](const Json& v, Share& r) { return read_bool(v, r.enabled); }},
    {{"uplinkIface"}, [](const Json& v, Share& r) { return read_text(v, r.uplink_iface); }},
    {{"downlinkIface", false},
     [](const Json& v, Share& r) { return read_optional_text(v, r.downlink_iface); }},
    {{"lanCidr", false}, [](const Json& v, Share& r) { return read_optional_text(v, r.lan_cidr); }},
});

constexpr auto kAssignFields = std::to_array<JsonRecordField<AssignRequest>>({
    {{"mac"}, [](const Json& v, AssignRequest& r) { return read_text(v, r.mac); }},
    {{"hostname", false}, [](const Json& v, AssignRequest& r) { return read_optional_text(v, r.hostname); }},
});

Refusal read_optional_pool(const Json& v, std::optional<PoolConfigDto>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  auto pool = pool_config_dto_from_value(v);
  if (!pool) return pool.error();
  out = std::move(*pool);
  return std::nullopt;
}

constexpr auto kSaveFields = std::to_array<JsonRecordField<SaveProfileRequest>>({
    {{"name"}, [](const Json& v, SaveProfileRequest& r) { return read_text(v, r.name); }},
    {{"pool", false}, [](const Json& v, SaveProfileRequest& r) { return read_optional_pool(v, r.pool); }},
});

constexpr auto kRenameFields = std::to_array<JsonRecordField<RenameProfileRequest>>({
    {{"id"}, [](const Json& v, RenameProfileRequest& r) { return read_text(v, r.id); }},
    {{"name"}, [](const Json& v, RenameProfileRequest& r) { return read_text(v, r.name); }},
});

}  // namespace

std::expected<PoolConfigDto, std::string> pool_config_dto_from_value(const Json& value) {
  return read_record(value, "struct PoolConfigDto", kPoolFields);
}

std::expected<ShareConfigDto, std::string> share_config_dto_from_value(const Json& value) {
  return read_record(value, "struct ShareConfigDto", kShareFields);
}

std::expected<AssignRequest, std::string> assign_request_from_value(const Json& value) {
  return read_record(value, "struct AssignRequest", kAssignFields);
}

std::expected<SaveProfileRequest, std::string> save_profile_request_from_value(const Json& value) {
  return read_record(value, "struct SaveProfileRequest", kSaveFields);
}

std::expected<RenameProfileRequest, std::string> rename_profile_request_from_value(const Json& value) {
  return read_record(value, "struct RenameProfileRequest", kRenameFields);
}

}  // namespace zantry
