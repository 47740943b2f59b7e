#include "common/json.h"

#include <fmt/format.h>

#include <set>
#include <vector>

namespace zantry {
namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<Json, JsonReadError> read_json(std::string_view text, JsonReadOptions options) {
  std::vector<std::set<std::string>> open_objects;
  Json::parser_callback_t callback = nullptr;
  if (options.reject_duplicate_keys) {
    callback = [&open_objects](int, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start:
          open_objects.emplace_back();
          break;
        case Json::parse_event_t::object_end:
          if (!open_objects.empty()) open_objects.pop_back();
          break;
        case Json::parse_event_t::key: {
          auto key = parsed.get<std::string>();
          if (!open_objects.empty() && !open_objects.back().insert(key).second) throw DuplicateKey{key};
          break;
        }
        default:
          break;
      }
      return true;
    };
  }
  try {
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const DuplicateKey& dup) {
    return std::unexpected(JsonReadError{JsonReadError::Kind::DuplicateKey, 0, dup.key,
                                         fmt::format("duplicate field `{}`", dup.key)});
  } catch (const Json::parse_error& e) {
    return std::unexpected(JsonReadError{JsonReadError::Kind::Syntax, e.byte, {}, e.what()});
  } catch (const Json::exception& e) {
    // A number too large for a double ("1e999") is out_of_range, without a position.
    return std::unexpected(JsonReadError{JsonReadError::Kind::Syntax, 0, {}, e.what()});
  }
}

std::string_view json_kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a value";
  }
}

}  // namespace zantry
