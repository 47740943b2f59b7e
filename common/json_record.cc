#include "common/json_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "common/text.h"

namespace zantry {
namespace {

// Deeper documents are refused: no record is nested like that, and the pointer of
// every repeated key costs time in the square of its depth.
constexpr std::size_t kMaxDepth = 128;

struct DepthExceeded {};

// Accepts any value without building it: tells a complete value with text after it
// from a value that is broken.
struct AcceptAll : nlohmann::json_sax<Json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// The reader's message without the library's "[json.exception.parse_error.101] " tag.
std::string parse_error_text(const Json::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return "NaN";
  std::string text(buf, end);
  auto e = text.find('e');
  if (e != std::string::npos) {
    // "1e+21" -> "1e21", "1e-07" -> "1e-7"
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      if (exponent[0] == '-') sign = "-";
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return text.substr(0, e) + "e" + sign + exponent;
  }
  if (text.find('.') == std::string::npos && text.find_first_not_of("-0123456789") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// Characters a reader of a message cannot see: the controls that JSON leaves raw (DEL
// and C1), format characters (soft hyphen, zero-width and direction marks, byte-order
// mark, tags) and the separators other than the plain space.
bool non_printable(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x7F, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
  };
  for (const auto& [first, last] : kRanges) {
    if (c < first) return false;
    if (c <= last) return true;
  }
  return false;
}

// A string value as a message shows it: JSON-quoted (quote, backslash and C0 controls
// escaped, invalid UTF-8 replaced), and then the other non-printable characters escaped
// the same way, as \uXXXX (a surrogate pair above U+FFFF).
std::string quoted_for_message(const Json& value) {
  std::string json = dump_json(value);
  std::size_t pos = 0;
  while (pos < json.size() && static_cast<unsigned char>(json[pos]) < 0x7F) ++pos;
  if (pos == json.size()) return json;
  std::string out(json, 0, pos);
  auto escape = [&out](char32_t unit) { out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(unit)); };
  while (pos < json.size()) {
    char32_t c = 0;
    // The dump is valid UTF-8, so every position decodes.
    const std::size_t len = std::max<std::size_t>(utf8_char_at(json, pos, c), 1);
    if (!non_printable(c)) {
      out.append(json, pos, len);
    } else if (c < 0x10000) {
      escape(c);
    } else {
      escape(0xD800 + ((c - 0x10000) >> 10));
      escape(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    pos += len;
  }
  return out;
}

}  // namespace

bool JsonDocument::key_repeated(const Json::json_pointer& object, std::string_view key) const {
  return repeated_keys.contains({object.to_string(), std::string(key)});
}

std::expected<JsonDocument, std::string> read_json_document(std::string_view text) {
  // The parsed object keeps one value per key, so repeats are noted while parsing,
  // together with the pointer of the object that holds them.
  struct Frame {
    bool array = false;
    std::size_t index = 0;  // of the element being read, in an array
    std::string key;        // of the member being read, in an object
    std::set<std::string> keys;
  };
  std::vector<Frame> frames;
  JsonDocument doc;
  auto top_pointer = [&frames] {
    Json::json_pointer p;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
      p /= frames[i].array ? std::to_string(frames[i].index) : frames[i].key;
    }
    return p.to_string();
  };
  auto element_done = [&frames] {
    if (!frames.empty() && frames.back().array) ++frames.back().index;
  };
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (frames.size() >= kMaxDepth) throw DepthExceeded{};
        frames.emplace_back().array = event == Json::parse_event_t::array_start;
        break;
      case Json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        if (!frames.back().keys.insert(key).second) doc.repeated_keys.emplace(top_pointer(), key);
        frames.back().key = std::move(key);
        break;
      }
      case Json::parse_event_t::value:
        element_done();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames.pop_back();
        element_done();
        break;
    }
    return true;
  };
  try {
    doc.value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                            /*ignore_comments=*/false);
  } catch (const DepthExceeded&) {
    return std::unexpected(std::string("recursion limit exceeded"));
  } catch (const Json::exception& e) {
    // Not only parse_error: a number too large for a double ("1e999") is out_of_range.
    AcceptAll prefix;
    if (Json::sax_parse(text.begin(), text.end(), &prefix, nlohmann::detail::input_format_t::json,
                        /*strict=*/false)) {
      return std::unexpected(std::string("trailing characters"));
    }
    return std::unexpected(parse_error_text(e));
  }
  return doc;
}

std::string json_value_description(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      return "string " + quoted_for_message(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string json_invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_value_description(value), expected);
}

std::string json_invalid_value(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", json_value_description(value), expected);
}

std::optional<std::string> read_json_record(const JsonDocument& doc, const Json& value,
                                            const Json::json_pointer& at, const JsonRecordShape& shape,
                                            const JsonFieldReader& read_field) {
  const std::size_t n = shape.fields.size();
  if (value.is_array()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= value.size()) return fmt::format("invalid length {}, expected {}", i, shape.array_expecting);
      if (auto refused = read_field(i, value[i], at / i)) return refused;
    }
    if (value.size() > n)
      return fmt::format("invalid length {}, expected fewer elements in array", value.size());
    return std::nullopt;
  }
  if (!value.is_object()) return json_invalid_type(value, shape.expecting);
  std::vector<bool> seen(n, false);
  for (const auto& [key, member] : value.items()) {
    std::size_t i = 0;
    while (i < n && shape.fields[i].key != key) ++i;
    if (i == n) continue;
    if (doc.key_repeated(at, key)) return fmt::format("duplicate field `{}`", key);
    seen[i] = true;
    if (auto refused = read_field(i, member, at / key)) return refused;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[i] && shape.fields[i].required) return fmt::format("missing field `{}`", shape.fields[i].key);
  }
  return std::nullopt;
}

std::expected<std::string, std::string> json_read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(json_invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::uint32_t, std::string> json_read_u32(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > kMax) return std::unexpected(json_invalid_value(value, "u32"));
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > kMax)
      return std::unexpected(json_invalid_value(value, "u32"));
    return static_cast<std::uint32_t>(v);
  }
  return std::unexpected(json_invalid_type(value, "u32"));
}

}  // namespace zantry
