// Not for callers outside common/: how a refusal names a value, exposed for its tests.
#pragma once

#include <string>

#include "common/json.h"
#include "common/json_record.h"

namespace zantry {

// How a refusal names a value: "null", "boolean `true`", "integer `-1`" (beyond 64 bits
// the digits as written), "floating point `3600.0`", "string \"x\"", "sequence", "map".
// A string is quoted as JSON writes it, with the characters that cannot be seen
// (controls, format characters, separators other than the space) escaped as \uXXXX too.
std::string json_value_description(const Json& value);

}  // namespace zantry
