/*
 * Parses the release manifest's JSON text into LatestManifest through the shared record reader. A
 * field table maps each key, in order, to a reader that fills one member. The first reader refusal
 * is returned as its message.
 */
#include "components/update/latest_manifest.h"

#include <array>

#include "common/json_record.h"

namespace zantry {
namespace {

using M = LatestManifest;
// Order here is the key order an array form follows; the false flag marks the three keys the
// header lists as optional.
constexpr auto kFields = std::to_array<JsonRecordField<M>>({
    {{"version"}, [](const JsonAt& v, M& m) { return json_read_text(v.value, m.version); }},
    {{"dmg", false}, [](const JsonAt& v, M& m) { return json_read_optional_text(v.value, m.dmg); }},
    {{"sha256", false}, [](const JsonAt& v, M& m) { return json_read_optional_text(v.value, m.sha256); }},
    {{"page", false}, [](const JsonAt& v, M& m) { return json_read_optional_text(v.value, m.page); }},
});

}  // namespace

std::expected<LatestManifest, std::string> parse_latest_manifest(std::string_view text) {
  auto doc = read_json_document(text);
  if (!doc) return std::unexpected(doc.error());
  LatestManifest m;
  // A returned refusal means the record was rejected; m may then be partly filled and is dropped.
  if (auto refused =
          read_json_record(*doc, doc->value, Json::json_pointer(), "struct LatestManifest", kFields, m)) {
    return std::unexpected(refused->message());
  }
  return m;
}

}  // namespace zantry
