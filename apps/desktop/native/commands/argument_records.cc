/*
 * Reads the request records the commands take as arguments and writes the pool record back, both
 * through field tables that bind each JSON key to a reader and, for the pool only, to a writer.
 * read_record default-constructs the record and lets read_json_record_by_key fill it from a table.
 * It then returns either the filled record or the refusal's message text. The pool table is the
 * one source of the pool's key names and order: its reader, its writer and pool_config_dto_keys
 * all walk it, so an edit to it changes all three together.
 */
#include "apps/desktop/native/commands/argument_records.h"
#include "apps/desktop/native/commands/argument_records_internal.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "common/json_record.h"

namespace zantry {
namespace {

// A record of `fields`, its object form read in byte order of the keys.
template <typename Record, std::size_t N>
std::expected<Record, std::string> read_record(const Json& value, std::string_view name,
                                               const std::array<JsonRecordField<Record>, N>& fields) {
  // The record starts from its defaults; on a refusal the partly filled record is dropped and only
  // the message goes back.
  Record out;
  if (auto refused = read_json_record_by_key(value, name, fields, out))
    return std::unexpected(refused->message());
  return out;
}

// An absent gateway is written as null, so the gateway key is always present in the written pool.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The page's pool record, read by the commands and written in their answers: each key
// bound to its reader and its writer, in the array form's and the written order.
using Pool = PoolConfigDto;
// The entry order is the field declaration order, which is also the array form's order and the
// written key order, so moving an entry changes both. The entry marked false here, gateway, is the
// one optional field.
constexpr auto kPoolFields = std::to_array<JsonRecordField<Pool>>({
    {{"interfaceName"},
     [](const JsonAt& v, Pool& r) { return json_read_text(v.value, r.interface_name); },
     [](const Pool& r) { return Json(r.interface_name); }},
    {{"serverIp"},
     [](const JsonAt& v, Pool& r) { return json_read_text(v.value, r.server_ip); },
     [](const Pool& r) { return Json(r.server_ip); }},
    {{"subnetMask"},
     [](const JsonAt& v, Pool& r) { return json_read_text(v.value, r.subnet_mask); },
     [](const Pool& r) { return Json(r.subnet_mask); }},
    {{"gateway", false},
     [](const JsonAt& v, Pool& r) { return json_read_optional_text(v.value, r.gateway); },
     [](const Pool& r) { return optional_text(r.gateway); }},
    {{"dns"},
     [](const JsonAt& v, Pool& r) { return json_read_texts(v.value, r.dns); },
     [](const Pool& r) { return Json(r.dns); }},
    {{"rangeStart"},
     [](const JsonAt& v, Pool& r) { return json_read_text(v.value, r.range_start); },
     [](const Pool& r) { return Json(r.range_start); }},
    {{"rangeEnd"},
     [](const JsonAt& v, Pool& r) { return json_read_text(v.value, r.range_end); },
     [](const Pool& r) { return Json(r.range_end); }},
    {{"leaseTimeSecs"},
     [](const JsonAt& v, Pool& r) { return json_read_u32(v.value, r.lease_time_secs); },
     [](const Pool& r) { return Json(r.lease_time_secs); }},
});

using Share = ShareConfigDto;
// The share, assign, save and rename records are only read, so their entries carry no writer;
// their false marks again fall on the std::optional fields.
constexpr auto kShareFields = std::to_array<JsonRecordField<Share>>({
    {{"enabled"}, [](const JsonAt& v, Share& r) { return json_read_bool(v.value, r.enabled); }},
    {{"uplinkIface"}, [](const JsonAt& v, Share& r) { return json_read_text(v.value, r.uplink_iface); }},
    {{"downlinkIface", false},
     [](const JsonAt& v, Share& r) { return json_read_optional_text(v.value, r.downlink_iface); }},
    {{"lanCidr", false},
     [](const JsonAt& v, Share& r) { return json_read_optional_text(v.value, r.lan_cidr); }},
});

using Assign = AssignRequest;
constexpr auto kAssignFields = std::to_array<JsonRecordField<Assign>>({
    {{"mac"}, [](const JsonAt& v, Assign& r) { return json_read_text(v.value, r.mac); }},
    {{"hostname", false},
     [](const JsonAt& v, Assign& r) { return json_read_optional_text(v.value, r.hostname); }},
});

// A pool inside a request is refused with the pool's own message.
JsonRefusal read_optional_pool(const Json& v, std::optional<PoolConfigDto>& out) {
  // A null pool means none and is accepted with no refusal, so the request leaves pool empty.
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  // A default pool is built in place before reading, and any refusal is passed back unchanged. On
  // a refusal read_record discards the whole save request, so the half-read pool is never seen.
  return read_json_record_by_key(v, "struct PoolConfigDto", kPoolFields, out.emplace());
}

using Save = SaveProfileRequest;
constexpr auto kSaveFields = std::to_array<JsonRecordField<Save>>({
    {{"name"}, [](const JsonAt& v, Save& r) { return json_read_text(v.value, r.name); }},
    {{"pool", false}, [](const JsonAt& v, Save& r) { return read_optional_pool(v.value, r.pool); }},
});

using Rename = RenameProfileRequest;
constexpr auto kRenameFields = std::to_array<JsonRecordField<Rename>>({
    {{"id"}, [](const JsonAt& v, Rename& r) { return json_read_text(v.value, r.id); }},
    {{"name"}, [](const JsonAt& v, Rename& r) { return json_read_text(v.value, r.name); }},
});

}  // namespace

std::vector<std::string_view> pool_config_dto_keys() {
  // Gives the eight keys in table order, from interfaceName first to leaseTimeSecs last.
  std::vector<std::string_view> keys;
  for (const auto& f : kPoolFields) keys.push_back(f.field.key);
  return keys;
}

// Declared with the answers; written here, from the table the record is read by.
Json to_json(const PoolConfigDto& r) {
  Json out = Json::object();
  auto& object = out.get_ref<Json::object_t&>();
  // Room for all eight members is made first, and each entry's writer gives its value; a pool with
  // no gateway, for example, writes "gateway":null and the other seven as stored.
  object.reserve(kPoolFields.size());
  for (const auto& f : kPoolFields) object.emplace_back(f.field.key, f.write(r));
  return out;
}

std::expected<PoolConfigDto, std::string> pool_config_dto_from_value(const Json& value) {
  // Each reader below hands read_record its own table and the record's name.
  return read_record(value, "struct PoolConfigDto", kPoolFields);
}

std::expected<ShareConfigDto, std::string> share_config_dto_from_value(const Json& value) {
  return read_record(value, "struct ShareConfigDto", kShareFields);
}

std::expected<AssignRequest, std::string> assign_request_from_value(const Json& value) {
  return read_record(value, "struct AssignRequest", kAssignFields);
}

std::expected<SaveProfileRequest, std::string> save_profile_request_from_value(const Json& value) {
  // A bad pool inside the request comes back as the text that read_optional_pool passes on.
  return read_record(value, "struct SaveProfileRequest", kSaveFields);
}

std::expected<RenameProfileRequest, std::string> rename_profile_request_from_value(const Json& value) {
  return read_record(value, "struct RenameProfileRequest", kRenameFields);
}

}  // namespace zantry
