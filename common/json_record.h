// Typed reading of JSON records, for the readers of files, downloaded documents and
// command arguments: one reader per form (a document, a value read without noting
// repeats), over a table of the record's fields, with one set of field readers.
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

// A refusal of the record reader. The kind says what was refused, so a caller that
// places or words a refusal itself never reads it out of the text.
struct JsonError {
  enum class Kind {
    InvalidType,      // "invalid type: {}, expected {}"
    InvalidValue,     // "invalid value: {}, expected {}"
    InvalidLength,    // "invalid length {}, expected {} with {} elements": an array too short
    TooManyElements,  // "invalid length {}, expected fewer elements in array"
    MissingField,     // "missing field `{}`"
    DuplicateField,   // "duplicate field `{}`"
  };
  Kind kind;
  std::string detail;    // the text
  std::string key = {};  // MissingField, DuplicateField: the field's key
  // In a document: the refused value; the record for a missing, repeated or short
  // field; the first element too many. None when read without a document.
  std::optional<Json::json_pointer> at = std::nullopt;

  const std::string& message() const { return detail; }
};

// A field reader's outcome: nothing when the value was accepted.
using JsonRefusal = std::optional<JsonError>;

JsonError json_type_error(const Json& value, std::string_view expected);
JsonError json_value_error(const Json& value, std::string_view expected);

struct JsonField {
  std::string_view key;
  bool required = true;
};

// A value handed to a field reader, with where it stands when it was read from a
// document (which the records nested in it need); `doc` is null otherwise.
struct JsonAt {
  const Json& value;
  const JsonDocument* doc = nullptr;
  Json::json_pointer pointer = Json::json_pointer();
};

// One field of a record type: its key bound to the reader that stores its value, so a
// key can be neither skipped nor read into its neighbour, and, for a record that is
// also written from its table, to the writer of its value. A table of these in
// declaration order (the array form's element order) describes the record.
template <typename Record>
struct JsonRecordField {
  JsonField field;
  JsonRefusal (*read)(const JsonAt& value, Record& out) = nullptr;
  Json (*write)(const Record& record) = nullptr;
};

// How short a record's array form may be. Files written before a field was added hold
// arrays without it; command arguments come from the page, which always sends them whole.
enum class JsonArrayForm {
  Whole,                 // one element per field
  MayEndBeforeOptional,  // may end where every field left is optional
};

namespace json_record_detail {

struct Shape {
  std::string_view expecting;  // e.g. "struct ProfileFile"
  std::span<const JsonField> fields;
  JsonArrayForm array_form = JsonArrayForm::Whole;
};
using ReadField = std::function<JsonRefusal(std::size_t, const JsonAt&)>;
JsonRefusal read_document_record(const JsonAt& record, const Shape& shape, const ReadField& read_field);
JsonRefusal read_record_by_key(const Json& value, const Shape& shape, const ReadField& read_field);

template <typename Record, std::size_t N>
std::array<JsonField, N> fields_of(const std::array<JsonRecordField<Record>, N>& table) {
  std::array<JsonField, N> fields{};
  for (std::size_t i = 0; i < N; ++i) fields[i] = table[i].field;
  return fields;
}

}  // namespace json_record_detail

// Reads `value`, found at `at` in `doc`, as a record described by `table`, each field
// into `out`. The object form hands the members to their readers in document order,
// each known key at most once; the array form, the elements in field order. The first
// refusal ends the reading; then the first required field not seen is missing. A wrong
// kind of value expects `expecting`, an array too short "{expecting} with {N} elements";
// `array_form` says how short is too short.
template <typename Record, std::size_t N>
JsonRefusal read_json_record(const JsonDocument& doc, const Json& value, const Json::json_pointer& at,
                             std::string_view expecting, const std::array<JsonRecordField<Record>, N>& table,
                             Record& out, JsonArrayForm array_form = JsonArrayForm::Whole) {
  const auto fields = json_record_detail::fields_of(table);
  return json_record_detail::read_document_record(
      {value, &doc, at}, {expecting, fields, array_form},
      [&](std::size_t i, const JsonAt& v) { return table[i].read(v, out); });
}

// The same for a value parsed without noting repeated keys (command arguments): the
// object form visits the record's own keys in ascending byte order, whatever order the
// text gave them, so the same first refusal is reported however the sender ordered its
// keys; unknown keys are skipped unread. The array form is always read whole.
template <typename Record, std::size_t N>
JsonRefusal read_json_record_by_key(const Json& value, std::string_view expecting,
                                    const std::array<JsonRecordField<Record>, N>& table, Record& out) {
  const auto fields = json_record_detail::fields_of(table);
  return json_record_detail::read_record_by_key(
      value, {expecting, fields}, [&](std::size_t i, const JsonAt& v) { return table[i].read(v, out); });
}

// The field readers every record shares. Each stores into `out` or refuses, expecting
// "a string", "a boolean", "a sequence", "u32" or "u8"; an integer out of range is an
// invalid value. The optional forms read null as none.
JsonRefusal json_read_text(const Json& value, std::string& out);
JsonRefusal json_read_optional_text(const Json& value, std::optional<std::string>& out);
JsonRefusal json_read_bool(const Json& value, bool& out);
JsonRefusal json_read_texts(const Json& value, std::vector<std::string>& out);
JsonRefusal json_read_u32(const Json& value, std::uint32_t& out);
JsonRefusal json_read_u8(const Json& value, std::uint8_t& out);

// A JSON array read element by element with `read_element(const JsonAt&, T&)`, in
// order; "a sequence" expected otherwise. A refused element ends the reading.
template <typename T, typename ReadElement>
JsonRefusal json_read_list(const JsonAt& at, std::vector<T>& out, const ReadElement& read_element) {
  if (!at.value.is_array()) return json_type_error(at.value, "a sequence");
  out.clear();
  out.reserve(at.value.size());
  for (std::size_t i = 0; i < at.value.size(); ++i) {
    JsonAt element{at.value[i], at.doc, at.doc ? at.pointer / i : Json::json_pointer()};
    T item{};
    if (auto refused = read_element(element, item)) {
      if (!refused->at && at.doc) refused->at = element.pointer;
      return refused;
    }
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

}  // namespace zantry
