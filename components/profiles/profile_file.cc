/*
 * Reads and writes the profiles file through two field tables. kProfileTable binds each
 * SavedProfile key to its reader and writer; kFileTable binds the version and the profile list,
 * and read_profile reads each list entry through the profile table. Writing builds each profile
 * object in table order. Parsing reads the JSON document, then the file record, and reports the
 * first refusal's message. Addresses travel as dotted-quad strings.
 */
#include "components/profiles/profile_file.h"
#include "components/profiles/profile_file_internal.h"

#include <array>
#include <cstddef>
#include <string>

#include "common/json.h"
#include "common/json_record.h"

namespace zantry {
namespace {

using Pointer = Json::json_pointer;

JsonRefusal read_address(const Json& value, Ipv4Addr& out) {
  // A non-string gives a type refusal and a string that is not a dotted quad gives a value
  // refusal; in both cases out is not written.
  if (!value.is_string()) return json_type_error(value, "IPv4 address");
  auto addr = parse_ipv4(value.get_ref<const std::string&>());
  if (!addr) return json_value_error(value, "IPv4 address");
  out = *addr;
  return std::nullopt;
}

JsonRefusal read_gateway(const Json& value, std::optional<Ipv4Addr>& out) {
  // JSON null means no gateway; any other value must be an address string.
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  // emplace fills the optional before reading, so a refused value leaves it holding a
  // default-constructed address, not empty.
  return read_address(value, out.emplace());
}

JsonRefusal read_dns(const JsonAt& at, std::vector<Ipv4Addr>& out) {
  // Each element is read as an address; only the element's value is passed, not its position.
  return json_read_list(at, out, [](const JsonAt& v, Ipv4Addr& a) { return read_address(v.value, a); });
}

Json address_text(const Ipv4Addr& a) { return a.to_string(); }

Json address_texts(const std::vector<Ipv4Addr>& list) {
  Json out = Json::array();
  for (const auto& a : list) out.push_back(address_text(a));
  return out;
}

// A profile's keys, each bound to its reader and its writer; the table's order is the
// file's key order and the array form's field order.
using P = SavedProfile;
// The table order sets both the written key order and the position each value takes in the array
// form, so reordering entries makes positional files read into the wrong fields.
constexpr auto kProfileTable = std::to_array<JsonRecordField<P>>({
    {{"id"},
     [](const JsonAt& v, P& p) { return json_read_text(v.value, p.id); },
     [](const P& p) { return Json(p.id); }},
    {{"name"},
     [](const JsonAt& v, P& p) { return json_read_text(v.value, p.name); },
     [](const P& p) { return Json(p.name); }},
    {{"interfaceName"},
     [](const JsonAt& v, P& p) { return json_read_text(v.value, p.pool.interface_name); },
     [](const P& p) { return Json(p.pool.interface_name); }},
    {{"serverIp"},
     [](const JsonAt& v, P& p) { return read_address(v.value, p.pool.server_ip); },
     [](const P& p) { return address_text(p.pool.server_ip); }},
    {{"subnetMask"},
     [](const JsonAt& v, P& p) { return read_address(v.value, p.pool.subnet_mask); },
     [](const P& p) { return address_text(p.pool.subnet_mask); }},
    {{"gateway", false},
     [](const JsonAt& v, P& p) { return read_gateway(v.value, p.pool.gateway); },
     [](const P& p) { return p.pool.gateway ? address_text(*p.pool.gateway) : Json(nullptr); }},
    {{"dns"},
     [](const JsonAt& v, P& p) { return read_dns(v, p.pool.dns); },
     [](const P& p) { return address_texts(p.pool.dns); }},
    {{"rangeStart"},
     [](const JsonAt& v, P& p) { return read_address(v.value, p.pool.range_start); },
     [](const P& p) { return address_text(p.pool.range_start); }},
    {{"rangeEnd"},
     [](const JsonAt& v, P& p) { return read_address(v.value, p.pool.range_end); },
     [](const P& p) { return address_text(p.pool.range_end); }},
    {{"leaseTimeSecs"},
     [](const JsonAt& v, P& p) { return json_read_u32(v.value, p.pool.lease_time_secs); },
     [](const P& p) { return Json(p.pool.lease_time_secs); }},
});

JsonRefusal read_profile(const JsonAt& at, SavedProfile& p) {
  // A profile written without "gateway" has none, unlike the default pool.
  p.pool.gateway.reset();
  // MayEndBeforeOptional lets a profile's array stop before its trailing optional fields, and
  // those fields keep whatever value they already had.
  return read_json_record(*at.doc, at.value, at.pointer, "struct SavedProfile", kProfileTable, p,
                          JsonArrayForm::MayEndBeforeOptional);
}

using F = ProfileFile;
constexpr auto kFileTable = std::to_array<JsonRecordField<F>>({
    {{"version"}, [](const JsonAt& v, F& f) { return json_read_u32(v.value, f.version); }},
    {{"profiles"}, [](const JsonAt& v, F& f) { return json_read_list(v, f.profiles, read_profile); }},
});

}  // namespace

std::vector<std::string_view> saved_profile_keys() {
  std::vector<std::string_view> keys;
  // The keys come from the same table the writer walks, so this list and the written order cannot
  // differ.
  for (const auto& f : kProfileTable) keys.push_back(f.field.key);
  return keys;
}

std::expected<std::string, std::string> serialize_profile_file(const ProfileFile& file) {
  Json profiles = Json::array();
  for (const auto& p : file.profiles) {
    Json entry = Json::object();
    // Every table entry is written, including a null gateway, so each saved object holds all ten
    // keys.
    for (const auto& f : kProfileTable) entry[std::string(f.field.key)] = f.write(p);
    profiles.push_back(std::move(entry));
  }
  Json doc;
  doc["version"] = file.version;
  doc["profiles"] = std::move(profiles);
  // A printer failure is passed through as the error string.
  return dump_json_pretty(doc, 2);
}

std::expected<ProfileFile, std::string> parse_profile_file(std::string_view text) {
  auto doc = read_json_document(text);
  // Text that is not JSON fails here with the reader's message, before any field is examined.
  if (!doc) return std::unexpected(doc.error());
  ProfileFile file;
  // Reading starts at the root with an empty pointer, and the first refused field ends the read.
  if (auto refused = read_json_record(*doc, doc->value, Pointer(), "struct ProfileFile", kFileTable, file)) {
    return std::unexpected(refused->message());
  }
  // The version is returned as read; open_profile_store_at accepts only 1.
  return file;
}

}  // namespace zantry
