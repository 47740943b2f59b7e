// The project's one JSON layer over nlohmann::json: writing here, typed strict reading
// in common/json_record.h.
//
// Writing keeps the record's key order (ordered_json), is compact unless asked, and
// replaces invalid UTF-8 with U+FFFD instead of throwing.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zantry {

using Json = nlohmann::ordered_json;

// Compact text, e.g. {"a":1,"b":null}.
std::string dump_json(const Json& value);

// Pretty text with the given indent ("{\n  \"a\": 1\n}"), no trailing newline.
std::string dump_json_pretty(const Json& value, int indent = 2);

}  // namespace zantry
