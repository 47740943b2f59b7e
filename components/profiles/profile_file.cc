#include "components/profiles/profile_file.h"

#include "common/json.h"
#include "common/json_record.h"

namespace zantry {
namespace {

using Pointer = Json::json_pointer;
using Refusal = std::optional<std::string>;

constexpr JsonField kFileFields[] = {{"version"}, {"profiles"}};
constexpr JsonRecordShape kFileShape{"struct ProfileFile", "struct ProfileFile with 2 elements", kFileFields};

constexpr JsonField kProfileFields[] = {
    {"id"},  {"name"},       {"interfaceName"}, {"serverIp"},      {"subnetMask"}, {"gateway", false},
    {"dns"}, {"rangeStart"}, {"rangeEnd"},      {"leaseTimeSecs"},
};
constexpr JsonRecordShape kProfileShape{"struct SavedProfile", "struct SavedProfile with 10 elements",
                                        kProfileFields};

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

// Field `field` of kProfileFields into `p`.
Refusal read_profile_field(SavedProfile& p, std::size_t field, const Json& v) {
  switch (field) {
    case 0:
      return read_string_into(v, p.id);
    case 1:
      return read_string_into(v, p.name);
    case 2:
      return read_string_into(v, p.interface_name);
    case 3:
      return read_address_into(v, p.server_ip);
    case 4:
      return read_address_into(v, p.subnet_mask);
    case 5:
      if (v.is_null()) return std::nullopt;
      return read_address_into(v, p.gateway.emplace());
    case 6:
      return read_dns(v, p.dns);
    case 7:
      return read_address_into(v, p.range_start);
    case 8:
      return read_address_into(v, p.range_end);
    default: {
      auto secs = json_read_u32(v);
      if (!secs) return secs.error();
      p.lease_time_secs = *secs;
      return std::nullopt;
    }
  }
}

Refusal read_profile(const JsonDocument& doc, const Json& value, const Pointer& at, SavedProfile& p) {
  return read_json_record(
      doc, value, at, kProfileShape,
      [&p](std::size_t field, const Json& v, const Pointer&) { return read_profile_field(p, field, v); });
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

Json address_text(const Ipv4Addr& a) { return a.to_string(); }

}  // namespace

std::expected<std::string, std::string> serialize_profile_file(const ProfileFile& file) {
  Json profiles = Json::array();
  for (const auto& p : file.profiles) {
    Json dns = Json::array();
    for (const auto& a : p.dns) dns.push_back(address_text(a));
    Json entry;
    entry["id"] = p.id;
    entry["name"] = p.name;
    entry["interfaceName"] = p.interface_name;
    entry["serverIp"] = address_text(p.server_ip);
    entry["subnetMask"] = address_text(p.subnet_mask);
    entry["gateway"] = p.gateway ? address_text(*p.gateway) : Json(nullptr);
    entry["dns"] = std::move(dns);
    entry["rangeStart"] = address_text(p.range_start);
    entry["rangeEnd"] = address_text(p.range_end);
    entry["leaseTimeSecs"] = p.lease_time_secs;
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
                                    if (field == 1) return read_profiles(*doc, v, at, file.profiles);
                                    auto version = json_read_u32(v);
                                    if (!version) return version.error();
                                    file.version = *version;
                                    return std::nullopt;
                                  });
  if (refused) return std::unexpected(*refused);
  return file;
}

}  // namespace zantry
