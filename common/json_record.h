// Typed reading of JSON records, for the readers of files and downloaded documents.
//
// A record is a JSON object (members in document order, unknown keys skipped, each
// known key at most once) or a JSON array of its fields in declaration order. Refusals
// read "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "invalid length {}, expected {}", "missing field `{}`" or "duplicate field `{}`".
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"

namespace zantry {

// A parsed document that remembers which keys an object held more than once (the
// parsed object keeps only one of them), by the JSON pointer of that object.
struct JsonDocument {
  Json value;
  std::set<std::pair<std::string, std::string>> repeated_keys;  // (object pointer, key)

  bool key_repeated(const Json::json_pointer& object, std::string_view key) const;
};

// Arrays and objects nested deeper than this are refused wherever outside text is read:
// no record nests like that, and the library copies values recursively, so deeper text
// could exhaust the stack.
inline constexpr std::size_t kJsonMaxDepth = 128;

// Exactly one JSON value with spaces, tabs, carriage returns and line feeds around it.
// A complete value followed by anything else gives "trailing characters"; arrays and
// objects nested more than kJsonMaxDepth deep give "recursion limit exceeded", before
// they are built. An integer too large for 64 bits keeps its digits as written, for the
// refusal that names it.
[[nodiscard]] std::expected<JsonDocument, std::string> read_json_document(std::string_view text);

// The same reading without noting repeated keys (a repeated key keeps its last value),
// for text read on a hot path: command arguments, bridge messages.
[[nodiscard]] std::expected<Json, std::string> read_json_value(std::string_view text);

// A JSON integer of any size: one that fits 64 bits, or one kept as written.
bool json_is_integer(const Json& value);

std::string json_invalid_type(const Json& value, std::string_view expected);
std::string json_invalid_value(const Json& value, std::string_view expected);

struct JsonField {
  std::string_view key;
  bool required = true;
};

struct JsonRecordShape {
  std::string_view expecting;        // e.g. "struct ProfileFile"
  std::string_view array_expecting;  // e.g. "struct ProfileFile with 2 elements"
  std::span<const JsonField> fields;
};

// Reads one field: its index in the shape, its value, and that value's pointer in the
// document. Returns a refusal text, or nothing when the value is accepted.
using JsonFieldReader =
    std::function<std::optional<std::string>(std::size_t, const Json&, const Json::json_pointer&)>;

// Reads `value`, found at `at` in `doc`, as a record of `shape`. Fields are handed to
// `read_field` in document order (object) or field order (array); the first refusal
// ends the reading. Then the first required field not seen is "missing field `{}`".
std::optional<std::string> read_json_record(const JsonDocument& doc, const Json& value,
                                            const Json::json_pointer& at, const JsonRecordShape& shape,
                                            const JsonFieldReader& read_field);

// Field readers shared by records: a JSON string, a u32 integer.
[[nodiscard]] std::expected<std::string, std::string> json_read_string(const Json& value);
std::expected<std::uint32_t, std::string> json_read_u32(const Json& value);

}  // namespace zantry
