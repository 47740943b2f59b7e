#include "components/profiles/profile_file.h"

#include <array>
#include <cstddef>
#include <string>

#include "common/json.h"
#include "common/json_record.h"

namespace zantry {
namespace {

using Pointer = Json::json_pointer;
using Refusal = std::optional<std::string>;

constexpr JsonField kFileFields[] = {{"version"}, {"profiles"}};
constexpr JsonRecordShape kFileShape{"struct ProfileFile", kFileFields};

std::expected<Ipv4Addr, std::string> read_address(const Json& value) {
  if (!value.is_string()) return std::unexpected(json_invalid_type(value, "IPv4 address"));
  auto addr = parse_ipv4(value.get_ref<const std::string&>());
  if (!addr) return std::unexpected(json_invalid_value(value, "IPv4 address"));
  return *addr;
}

Refusal read_string_into(const Json& value, std::string& out) {
  auto s = json_read_string(value);
  if (!s) return s.error();
  out = std::move(*s);
  return std::nullopt;
}

Refusal read_address_into(const Json& value, Ipv4Addr& out) {
  auto a = read_address(value);
  if (!a) return a.error();
  out = *a;
  return std::nullopt;
}

Refusal read_dns(const Json& value, std::vector<Ipv4Addr>& out) {
  if (!value.is_array()) return json_invalid_type(value, "a sequence");
  for (const auto& element : value) {
    auto a = read_address(element);
    if (!a) return a.error();
    out.push_back(*a);
  }
  return std::nullopt;
}

Refusal read_gateway(const Json& value, std::optional<Ipv4Addr>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  return read_address_into(value, out.emplace());
}

Refusal read_u32_into(const Json& value, std::uint32_t& out) {
  auto n = json_read_u32(value);
  if (!n) return n.error();
  out = *n;
  return std::nullopt;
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
constexpr auto kProfileTable = std::to_array<JsonRecordField<P>>({
    {{"id"},
     [](const Json& v, P& p) { return read_string_into(v, p.id); },
     [](const P& p) { return Json(p.id); }},
    {{"name"},
     [](const Json& v, P& p) { return read_string_into(v, p.name); },
     [](const P& p) { return Json(p.name); }},
    {{"interfaceName"},
     [](const Json& v, P& p) { return read_string_into(v, p.interface_name); },
     [](const P& p) { return Json(p.interface_name); }},
    {{"serverIp"},
     [](const Json& v, P& p) { return read_address_into(v, p.server_ip); },
     [](const P& p) { return address_text(p.server_ip); }},
    {{"subnetMask"},
     [](const Json& v, P& p) { return read_address_into(v, p.subnet_mask); },
     [](const P& p) { return address_text(p.subnet_mask); }},
    {{"gateway", false},
     [](const Json& v, P& p) { return read_gateway(v, p.gateway); },
     [](const P& p) { return p.gateway ? address_text(*p.gateway) : Json(nullptr); }},
    {{"dns"},
     [](const Json& v, P& p) { return read_dns(v, p.dns); },
     [](const P& p) { return address_texts(p.dns); }},
    {{"rangeStart"},
     [](const Json& v, P& p) { return read_address_into(v, p.range_start); },
     [](const P& p) { return address_text(p.range_start); }},
    {{"rangeEnd"},
     [](const Json& v, P& p) { return read_address_into(v, p.range_end); },
     [](const P& p) { return address_text(p.range_end); }},
    {{"leaseTimeSecs"},
     [](const Json& v, P& p) { return read_u32_into(v, p.lease_time_secs); },
     [](const P& p) { return Json(p.lease_time_secs); }},
});

Refusal read_profile(const JsonDocument& doc, const Json& value, const Pointer& at, SavedProfile& p) {
  return read_json_record(doc, value, at, "struct SavedProfile", kProfileTable, p);
}

Refusal read_profiles(const JsonDocument& doc, const Json& value, const Pointer& at,
                      std::vector<SavedProfile>& out) {
  if (!value.is_array()) return json_invalid_type(value, "a sequence");
  for (std::size_t i = 0; i < value.size(); ++i) {
    SavedProfile p;
    if (auto refused = read_profile(doc, value[i], at / i, p)) return refused;
    out.push_back(std::move(p));
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> serialize_profile_file(const ProfileFile& file) {
  Json profiles = Json::array();
  for (const auto& p : file.profiles) {
    Json entry = Json::object();
    for (const auto& f : kProfileTable) entry[std::string(f.field.key)] = f.write(p);
    profiles.push_back(std::move(entry));
  }
  Json doc;
  doc["version"] = file.version;
  doc["profiles"] = std::move(profiles);
  return dump_json_pretty(doc, 2);
}

std::expected<ProfileFile, std::string> parse_profile_file(std::string_view text) {
  auto doc = read_json_document(text);
  if (!doc) return std::unexpected(doc.error());
  ProfileFile file;
  auto refused = read_json_record(*doc, doc->value, Pointer(), kFileShape,
                                  [&](std::size_t field, const Json& v, const Pointer& at) -> Refusal {
                                    if (field == 0) return read_u32_into(v, file.version);
                                    if (field == 1) return read_profiles(*doc, v, at, file.profiles);
                                    return "unknown field of struct ProfileFile";
                                  });
  if (refused) return std::unexpected(*refused);
  return file;
}

}  // namespace zantry
