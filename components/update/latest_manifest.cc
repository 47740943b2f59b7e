#include "components/update/latest_manifest.h"

#include "common/json_record.h"

namespace zantry {
namespace {

constexpr JsonField kFields[] = {{"version"}, {"dmg", false}, {"sha256", false}, {"page", false}};
constexpr JsonRecordShape kShape{"struct LatestManifest", kFields};

// Field `field` of kFields into `m`; the three optional texts take null as none.
std::optional<std::string> read_manifest_field(LatestManifest& m, std::size_t field, const Json& v) {
  if (field > 0 && v.is_null()) return std::nullopt;
  auto s = json_read_string(v);
  if (!s) return s.error();
  std::string& target = field == 0   ? m.version
                        : field == 1 ? m.dmg.emplace()
                        : field == 2 ? m.sha256.emplace()
                                     : m.page.emplace();
  target = std::move(*s);
  return std::nullopt;
}

}  // namespace

std::expected<LatestManifest, std::string> parse_latest_manifest(std::string_view text) {
  auto doc = read_json_document(text);
  if (!doc) return std::unexpected(doc.error());
  LatestManifest m;
  auto refused = read_json_record(*doc, doc->value, Json::json_pointer(), kShape,
                                  [&m](std::size_t field, const Json& v, const Json::json_pointer&) {
                                    return read_manifest_field(m, field, v);
                                  });
  if (refused) return std::unexpected(*refused);
  return m;
}

}  // namespace zantry
