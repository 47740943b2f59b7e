// The project's one JSON layer over nlohmann::json.
//
// Writing keeps the record's key order (ordered_json), is compact unless asked, and
// replaces invalid UTF-8 with U+FFFD instead of throwing. Reading is strict: trailing
// text is an error, integers and floats stay apart as written, and duplicate keys are
// refused where the caller asks for it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zantry {

using Json = nlohmann::ordered_json;

// Compact text, e.g. {"a":1,"b":null}.
std::string dump_json(const Json& value);

// Pretty text with the given indent ("{\n  \"a\": 1\n}"), no trailing newline.
std::string dump_json_pretty(const Json& value, int indent = 2);

struct JsonReadOptions {
  bool reject_duplicate_keys = false;
};

struct JsonReadError {
  enum class Kind { Syntax, DuplicateKey };
  Kind kind = Kind::Syntax;
  std::size_t byte_offset = 0;  // where the reader stopped
  std::string key;              // the repeated key, for DuplicateKey
  std::string message;          // a plain-language description
};

std::expected<Json, JsonReadError> read_json(std::string_view text, JsonReadOptions options = {});

// Names of JSON value kinds as messages show them: "null", "a boolean", "an integer",
// "a number", "a string", "an array", "an object".
std::string_view json_kind_name(const Json& value);

}  // namespace zantry
