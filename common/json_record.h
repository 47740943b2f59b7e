// Typed reading of JSON records, for the readers of files, downloaded documents and
// command arguments.
//
// A record is a JSON object or a JSON array of its fields in declaration order. In a
// document an object's members are read in document order, each known key at most
// once; in a value read without noting repeats (command arguments), in byte order of
// the record's keys. Unknown keys are skipped. Refusals read
// "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "invalid length {}, expected {}", "missing field `{}`" or "duplicate field `{}`".
// Pure functions; safe on any thread.
#pragma once

#include <array>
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

// A record's fields in declaration order (the array form's element order). A refusal
// of the wrong kind of value expects `expecting`; an array too short expects
// "{expecting} with {N} elements", N the number of fields.
struct JsonRecordShape {
  std::string_view expecting;  // e.g. "struct ProfileFile"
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

// Reads `value`, parsed without noting repeated keys, as a record of `shape`. The object
// form visits the record's own keys in ascending byte order, whatever order the text
// gave them, so the same first refusal is reported however the sender ordered its keys;
// unknown keys are skipped unread. Otherwise as read_json_record.
using JsonFieldValueReader = std::function<std::optional<std::string>(std::size_t, const Json&)>;
std::optional<std::string> read_json_record_by_key(const Json& value, const JsonRecordShape& shape,
                                                   const JsonFieldValueReader& read_field);

// One field of a record type: its key bound to the reader that stores its value, so a
// key can be neither skipped nor read into its neighbour, and, for a record that is
// also written from its table, to the writer of its value. A table of these in
// declaration order describes the record.
template <typename Record>
struct JsonRecordField {
  JsonField field;
  std::optional<std::string> (*read)(const Json& value, Record& out) = nullptr;
  Json (*write)(const Record& record) = nullptr;
};

namespace json_record_detail {

template <typename Record, std::size_t N>
std::array<JsonField, N> fields_of(const std::array<JsonRecordField<Record>, N>& table) {
  std::array<JsonField, N> fields{};
  for (std::size_t i = 0; i < N; ++i) fields[i] = table[i].field;
  return fields;
}

}  // namespace json_record_detail

// read_json_record over a field table, each field read into `out`.
template <typename Record, std::size_t N>
std::optional<std::string> read_json_record(const JsonDocument& doc, const Json& value,
                                            const Json::json_pointer& at, std::string_view expecting,
                                            const std::array<JsonRecordField<Record>, N>& table,
                                            Record& out) {
  const auto fields = json_record_detail::fields_of(table);
  return read_json_record(
      doc, value, at, {expecting, fields},
      [&](std::size_t i, const Json& v, const Json::json_pointer&) { return table[i].read(v, out); });
}

// read_json_record_by_key over a field table, each field read into `out`.
template <typename Record, std::size_t N>
std::optional<std::string> read_json_record_by_key(const Json& value, std::string_view expecting,
                                                   const std::array<JsonRecordField<Record>, N>& table,
                                                   Record& out) {
  const auto fields = json_record_detail::fields_of(table);
  return read_json_record_by_key(value, {expecting, fields},
                                 [&](std::size_t i, const Json& v) { return table[i].read(v, out); });
}

// Field readers shared by records: a JSON string, a u32 integer.
[[nodiscard]] std::expected<std::string, std::string> json_read_string(const Json& value);
std::expected<std::uint32_t, std::string> json_read_u32(const Json& value);

}  // namespace zantry
