#include "apps/desktop/native/commands/argument_records.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "common/json_record.h"

namespace zantry {
namespace {

using ReadField = std::function<std::optional<std::string>(std::size_t, const Json&)>;

// The shape of common's record reader, read differently: arguments are read in byte
// order of their keys, not document order, and a repeated key is no refusal here.
// The object form visits the record's own keys in ascending byte order of the key,
// which gives the same first refusal as visiting every member in that order and
// skipping the unknown ones. std::string_view compares as unsigned bytes.
std::optional<std::string> read_record(const Json& value, const JsonRecordShape& shape, const ReadField& read) {
  const std::size_t n = shape.fields.size();
  if (value.is_array()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= value.size()) return fmt::format("invalid length {}, expected {}", i, shape.array_expecting);
      if (auto refused = read(i, value[i])) return refused;
    }
    if (value.size() > n)
      return fmt::format("invalid length {}, expected fewer elements in array", value.size());
    return std::nullopt;
  }
  if (!value.is_object()) return json_invalid_type(value, shape.expecting);

  // At most eight fields: an insertion sort of their indices by key.
  std::array<std::size_t, 8> order{};
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    for (; j > 0 && shape.fields[i].key < shape.fields[order[j - 1]].key; --j) order[j] = order[j - 1];
    order[j] = i;
  }
  std::array<bool, 8> seen{};
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    auto it = value.find(shape.fields[i].key);
    if (it == value.end()) continue;
    seen[i] = true;
    if (auto refused = read(i, *it)) return refused;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[i] && shape.fields[i].required) return fmt::format("missing field `{}`", shape.fields[i].key);
  }
  return std::nullopt;
}

// Field readers: each stores into `out` or gives the refusal.
std::optional<std::string> read_text(const Json& v, std::string& out) {
  auto text = json_read_string(v);
  if (!text) return text.error();
  out = std::move(*text);
  return std::nullopt;
}

std::optional<std::string> read_optional_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto refused = read_text(v, text)) return refused;
  out = std::move(text);
  return std::nullopt;
}

std::optional<std::string> read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return json_invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

std::optional<std::string> read_texts(const Json& v, std::vector<std::string>& out) {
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

std::optional<std::string> read_u32(const Json& v, std::uint32_t& out) {
  auto n = json_read_u32(v);
  if (!n) return n.error();
  out = *n;
  return std::nullopt;
}

constexpr std::array<JsonField, 8> kPoolFields{{
    {"interfaceName"},
    {"serverIp"},
    {"subnetMask"},
    {"gateway", false},
    {"dns"},
    {"rangeStart"},
    {"rangeEnd"},
    {"leaseTimeSecs"},
}};
constexpr std::array<JsonField, 4> kShareFields{{{"enabled"}, {"uplinkIface"}, {"downlinkIface", false}, {"lanCidr", false}}};
constexpr std::array<JsonField, 2> kAssignFields{{{"mac"}, {"hostname", false}}};
constexpr std::array<JsonField, 2> kSaveFields{{{"name"}, {"pool", false}}};
constexpr std::array<JsonField, 2> kRenameFields{{{"id"}, {"name"}}};

static_assert(kPoolFields.size() <= 8, "read_record orders at most eight fields");

template <typename Record>
std::expected<Record, std::string> finish(std::optional<std::string> refused, Record record) {
  if (refused) return std::unexpected(std::move(*refused));
  return record;
}

}  // namespace

std::expected<PoolConfigDto, std::string> pool_config_dto_from_value(const Json& value) {
  PoolConfigDto r;
  auto refused = read_record(
      value, {"struct PoolConfigDto", "struct PoolConfigDto with 8 elements", kPoolFields},
      [&r](std::size_t i, const Json& v) -> std::optional<std::string> {
        switch (i) {
          case 0:
            return read_text(v, r.interface_name);
          case 1:
            return read_text(v, r.server_ip);
          case 2:
            return read_text(v, r.subnet_mask);
          case 3:
            return read_optional_text(v, r.gateway);
          case 4:
            return read_texts(v, r.dns);
          case 5:
            return read_text(v, r.range_start);
          case 6:
            return read_text(v, r.range_end);
          default:
            return read_u32(v, r.lease_time_secs);
        }
      });
  return finish(std::move(refused), std::move(r));
}

std::expected<ShareConfigDto, std::string> share_config_dto_from_value(const Json& value) {
  ShareConfigDto r;
  auto refused = read_record(value, {"struct ShareConfigDto", "struct ShareConfigDto with 4 elements", kShareFields},
                             [&r](std::size_t i, const Json& v) -> std::optional<std::string> {
                               switch (i) {
                                 case 0:
                                   return read_bool(v, r.enabled);
                                 case 1:
                                   return read_text(v, r.uplink_iface);
                                 case 2:
                                   return read_optional_text(v, r.downlink_iface);
                                 default:
                                   return read_optional_text(v, r.lan_cidr);
                               }
                             });
  return finish(std::move(refused), std::move(r));
}

std::expected<AssignRequest, std::string> assign_request_from_value(const Json& value) {
  AssignRequest r;
  auto refused = read_record(value, {"struct AssignRequest", "struct AssignRequest with 2 elements", kAssignFields},
                             [&r](std::size_t i, const Json& v) -> std::optional<std::string> {
                               if (i == 0) return read_text(v, r.mac);
                               return read_optional_text(v, r.hostname);
                             });
  return finish(std::move(refused), std::move(r));
}

std::expected<SaveProfileRequest, std::string> save_profile_request_from_value(const Json& value) {
  SaveProfileRequest r;
  auto refused = read_record(value,
                             {"struct SaveProfileRequest", "struct SaveProfileRequest with 2 elements", kSaveFields},
                             [&r](std::size_t i, const Json& v) -> std::optional<std::string> {
                               if (i == 0) return read_text(v, r.name);
                               if (v.is_null()) {
                                 r.pool.reset();
                                 return std::nullopt;
                               }
                               auto pool = pool_config_dto_from_value(v);
                               if (!pool) return pool.error();
                               r.pool = std::move(*pool);
                               return std::nullopt;
                             });
  return finish(std::move(refused), std::move(r));
}

std::expected<RenameProfileRequest, std::string> rename_profile_request_from_value(const Json& value) {
  RenameProfileRequest r;
  auto refused = read_record(
      value, {"struct RenameProfileRequest", "struct RenameProfileRequest with 2 elements", kRenameFields},
      [&r](std::size_t i, const Json& v) -> std::optional<std::string> {
        if (i == 0) return read_text(v, r.id);
        return read_text(v, r.name);
      });
  return finish(std::move(refused), std::move(r));
}

}  // namespace zantry
