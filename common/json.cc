/*
 * Thin wrappers over Json::dump: indent -1 gives compact text, and non-ASCII characters are
 * written as they are, not escaped.
 */
#include "common/json.h"

namespace zantry {

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zantry
