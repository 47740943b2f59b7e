#include "common/json_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "common/json_record_internal.h"
#include "common/text.h"

namespace zantry {
namespace {

// An integer beyond 64 bits is held as its digits in a binary value, which JSON text
// never gives otherwise; the subtype marks it.
constexpr std::uint64_t kBigIntegerSubtype = 0x696e74;  // "int"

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

// The digits of an integer too large for 64 bits, as written.
std::optional<std::string_view> big_integer_digits(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kBigIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Builds the value as the library's own reader does, and also: refuses nesting past
// kJsonMaxDepth before it is built (which also bounds the cost of the pointers of
// repeated keys, square in the depth), keeps integers beyond 64 bits as written, tells
// trailing text from a broken value and, given a set, notes repeated keys with the
// pointer of the object that holds them (the parsed object keeps one value per key).
class DocumentBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;
  using RepeatedKeys = std::set<std::pair<std::string, std::string>>;

  DocumentBuilder(Json& value, RepeatedKeys* repeated)
      : dom_(value, /*allow_exceptions=*/false), repeated_(repeated) {}

  // The refusal text, or nothing when `text` held one value.
  std::optional<std::string> read(std::string_view text) {
    if (Json::sax_parse(text.begin(), text.end(), this, nlohmann::detail::input_format_t::json,
                        /*strict=*/true)) {
      return std::nullopt;
    }
    if (too_deep_) return std::string("recursion limit exceeded");
    return error_;
  }

  bool null() { return scalar() && dom_.null(); }
  bool boolean(bool v) { return scalar() && dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return scalar() && dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return scalar() && dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& written) {
    if (!scalar()) return false;
    // The library reads an integer that overflows 64 bits as a double.
    if (written.find_first_of(".eE") == string_t::npos) {
      binary_t digits(std::vector<std::uint8_t>(written.begin(), written.end()), kBigIntegerSubtype);
      return dom_.binary(digits);
    }
    return dom_.number_float(v, written);
  }
  bool string(string_t& v) { return scalar() && dom_.string(v); }
  bool binary(binary_t& v) { return scalar() && dom_.binary(v); }
  bool start_object(std::size_t n) { return open(false) && dom_.start_object(n); }
  bool start_array(std::size_t n) { return open(true) && dom_.start_array(n); }
  bool end_object() { return close() && dom_.end_object(); }
  bool end_array() { return close() && dom_.end_array(); }
  bool key(string_t& k) {
    if (repeated_) {
      Frame& top = frames_.back();
      if (!top.keys.insert(k).second) repeated_->emplace(top_pointer(), k);
      top.key = k;
    }
    return dom_.key(k);
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = complete_ ? std::string("trailing characters") : parse_error_text(e);
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    std::size_t index = 0;  // of the element being read, in an array
    std::string key;        // of the member being read, in an object
    std::set<std::string> keys;
  };

  bool scalar() {
    element_done();
    return true;
  }
  bool open(bool array) {
    if (depth_ >= kJsonMaxDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    if (repeated_) frames_.emplace_back().array = array;
    return true;
  }
  bool close() {
    --depth_;
    if (repeated_) frames_.pop_back();
    element_done();
    return true;
  }
  void element_done() {
    if (depth_ == 0) complete_ = true;
    if (repeated_ && !frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  // The pointer of the innermost object, from the frames that hold it.
  std::string top_pointer() const {
    Json::json_pointer p;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      p /= frames_[i].array ? std::to_string(frames_[i].index) : frames_[i].key;
    }
    return p.to_string();
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  RepeatedKeys* repeated_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  bool complete_ = false;  // a whole value has been read: what follows is trailing
  std::string error_;
};

}  // namespace

bool JsonDocument::key_repeated(const Json::json_pointer& object, std::string_view key) const {
  return repeated_keys.contains({object.to_string(), std::string(key)});
}

std::expected<JsonDocument, std::string> read_json_document(std::string_view text) {
  JsonDocument doc;
  DocumentBuilder builder(doc.value, &doc.repeated_keys);
  if (auto refused = builder.read(text)) return std::unexpected(std::move(*refused));
  return doc;
}

std::expected<Json, std::string> read_json_value(std::string_view text) {
  Json value;
  DocumentBuilder builder(value, nullptr);
  if (auto refused = builder.read(text)) return std::unexpected(std::move(*refused));
  return value;
}

bool json_is_integer(const Json& value) {
  return value.is_number_integer() || value.is_number_unsigned() || big_integer_digits(value);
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
    case Json::value_t::binary:
      if (auto digits = big_integer_digits(value)) return fmt::format("integer `{}`", *digits);
      return "value";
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

JsonError json_type_error(const Json& value, std::string_view expected) {
  return {JsonError::Kind::InvalidType, json_invalid_type(value, expected)};
}

JsonError json_value_error(const Json& value, std::string_view expected) {
  return {JsonError::Kind::InvalidValue, json_invalid_value(value, expected)};
}

namespace json_record_detail {
namespace {

using Pointer = Json::json_pointer;

std::optional<Pointer> in_document(const JsonAt& at, std::optional<Pointer> pointer) {
  return at.doc ? pointer : std::nullopt;
}

// A field's value handed on, the refusal placed at it unless a nested record placed it.
JsonRefusal read_one(const ReadField& read_field, std::size_t i, const JsonAt& field) {
  auto refused = read_field(i, field);
  if (refused && !refused->at && field.doc) refused->at = field.pointer;
  return refused;
}

bool only_optional_from(const Shape& shape, std::size_t first) {
  return std::ranges::none_of(shape.fields.subspan(first), &JsonField::required);
}

// The array form: the elements are the fields in declaration order.
JsonRefusal read_record_array(const JsonAt& record, const Shape& shape, const ReadField& read_field) {
  const Json& value = record.value;
  const std::size_t n = shape.fields.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= value.size()) {
      if (shape.array_form == JsonArrayForm::MayEndBeforeOptional && only_optional_from(shape, i)) break;
      return JsonError{JsonError::Kind::InvalidLength,
                       fmt::format("invalid length {}, expected {} with {} elements", i, shape.expecting, n),
                       {},
                       in_document(record, record.pointer)};
    }
    JsonAt element{value[i], record.doc, record.doc ? record.pointer / i : Pointer()};
    if (auto refused = read_one(read_field, i, element)) return refused;
  }
  if (value.size() > n) {
    return JsonError{JsonError::Kind::TooManyElements,
                     fmt::format("invalid length {}, expected fewer elements in array", value.size()),
                     {},
                     in_document(record, record.pointer / n)};
  }
  return std::nullopt;
}

JsonRefusal first_missing(const JsonAt& record, const Shape& shape, const std::vector<bool>& seen) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i] && shape.fields[i].required) {
      const std::string key(shape.fields[i].key);
      return JsonError{JsonError::Kind::MissingField, fmt::format("missing field `{}`", key), key,
                       in_document(record, record.pointer)};
    }
  }
  return std::nullopt;
}

JsonRefusal wrong_kind(const JsonAt& record, const Shape& shape) {
  JsonError e = json_type_error(record.value, shape.expecting);
  e.at = in_document(record, record.pointer);
  return e;
}

}  // namespace

JsonRefusal read_document_record(const JsonAt& record, const Shape& shape, const ReadField& read_field) {
  if (record.value.is_array()) return read_record_array(record, shape, read_field);
  if (!record.value.is_object()) return wrong_kind(record, shape);
  const std::size_t n = shape.fields.size();
  std::vector<bool> seen(n, false);
  for (const auto& [key, member] : record.value.items()) {
    std::size_t i = 0;
    while (i < n && shape.fields[i].key != key) ++i;
    if (i == n) continue;
    if (record.doc->key_repeated(record.pointer, key)) {
      return JsonError{JsonError::Kind::DuplicateField, fmt::format("duplicate field `{}`", key), key,
                       record.pointer};
    }
    seen[i] = true;
    if (auto refused = read_one(read_field, i, {member, record.doc, record.pointer / key})) return refused;
  }
  return first_missing(record, shape, seen);
}

JsonRefusal read_record_by_key(const Json& value, const Shape& shape, const ReadField& read_field) {
  const JsonAt record{value};
  if (value.is_array()) return read_record_array(record, shape, read_field);
  if (!value.is_object()) return wrong_kind(record, shape);
  // Visiting the record's own keys in byte order gives the same first refusal as
  // visiting every member in that order and skipping the unknown ones.
  // std::string_view compares as unsigned bytes.
  const std::size_t n = shape.fields.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&shape](std::size_t a, std::size_t b) { return shape.fields[a].key < shape.fields[b].key; });
  std::vector<bool> seen(n, false);
  for (const std::size_t i : order) {
    auto it = value.find(shape.fields[i].key);
    if (it == value.end()) continue;
    seen[i] = true;
    if (auto refused = read_field(i, {*it})) return refused;
  }
  return first_missing(record, shape, seen);
}

}  // namespace json_record_detail

JsonRefusal json_read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return json_type_error(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

JsonRefusal json_read_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  return json_read_text(value, out.emplace());
}

JsonRefusal json_read_bool(const Json& value, bool& out) {
  if (!value.is_boolean()) return json_type_error(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

JsonRefusal json_read_texts(const Json& value, std::vector<std::string>& out) {
  return json_read_list(JsonAt{value}, out,
                        [](const JsonAt& v, std::string& text) { return json_read_text(v.value, text); });
}

namespace {

// A JSON integer from 0 to `max`, named `expected` in a refusal.
JsonRefusal read_unsigned(const Json& value, std::uint64_t max, std::string_view expected,
                          std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > max) return json_value_error(value, expected);
    out = value.get<std::uint64_t>();
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > max) return json_value_error(value, expected);
    out = static_cast<std::uint64_t>(v);
    return std::nullopt;
  }
  if (big_integer_digits(value)) return json_value_error(value, expected);
  return json_type_error(value, expected);
}

}  // namespace

JsonRefusal json_read_u32(const Json& value, std::uint32_t& out) {
  std::uint64_t n = 0;
  if (auto refused = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32", n))
    return refused;
  out = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

JsonRefusal json_read_u8(const Json& value, std::uint8_t& out) {
  std::uint64_t n = 0;
  if (auto refused = read_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8", n)) return refused;
  out = static_cast<std::uint8_t>(n);
  return std::nullopt;
}

}  // namespace zantry
