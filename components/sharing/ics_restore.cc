/*
 * Turns the ICS restore record to and from JSON text. Parsing runs two passes over the same text:
 * a SAX pass in which CountingIterator tracks how many bytes the lexer has read and PositionIndex
 * maps every value's JSON pointer to its byte span, then a second read that builds the document
 * and fills WindowsIcsRestore from the field tables. The first pass settles syntax errors, depth
 * and trailing text. Any refusal from the second read is given a line and column from the spans
 * the first pass stored. Serializing builds a Json object in the same key order the field table
 * lists.
 */
#include "components/sharing/ics_restore.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "common/json.h"
#include "common/json_record.h"

namespace zantry {
namespace {

using Pointer = Json::json_pointer;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the lexer stands: bytes consumed so far, and whether it tried to read past the
// end (a number token is only known to be complete after one more byte, or the end).
struct Cursor {
  // Start of the text; consumed is measured from here, and read() sets it before parsing begins.
  const char* base = nullptr;
  std::size_t consumed = 0;
  bool hit_end = false;
};

// An input iterator over the raw bytes that reports into a shared Cursor. The parser drives it, so
// PositionIndex callbacks can read how far the lexer has got at the moment each value is reported.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, Cursor* cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    // After "{}" has been read, consumed is 2.
    cursor_->consumed = static_cast<std::size_t>(p_ - cursor_->base);
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  // The lexer compares its position with the end before each read. Equality here is the only sign
  // that the input ran out, so it is recorded in hit_end.
  bool operator==(const CountingIterator& other) const {
    bool at_end = p_ == other.p_;
    if (at_end) cursor_->hit_end = true;
    return at_end;
  }

 private:
  const char* p_;
  Cursor* cursor_;
};

// Byte offsets of one value, begin at its first byte and end one past its last. For a container,
// end stays 0 until close() fills it in.
struct Span {
  std::size_t begin = 0, end = 0;
  bool container = false;
};

// Byte positions of every value by JSON pointer, and of the second occurrence of a
// repeated key, so the record reader's refusals can say where reading stopped.
class PositionIndex final : public nlohmann::json_sax<Json> {
 public:
  PositionIndex(std::string_view text, Cursor* cursor) : text_(text), cursor_(cursor) {}

  bool null() override { return scalar(cursor_->consumed); }
  bool boolean(bool) override { return scalar(cursor_->consumed); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t&) override { return scalar(cursor_->consumed); }
  bool binary(binary_t&) override { return scalar(cursor_->consumed); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Remembers the key so the next value is filed under it. last_ becomes the byte after the key's
  // closing quote. Only the first repeat of a key within one object is stored, because try_emplace
  // keeps an existing entry.
  bool key(string_t& key) override {
    Frame& top = frames_.back();
    top.key = key;
    last_ = cursor_->consumed;
    if (!top.keys.insert(key).second) repeated_.try_emplace({top.pointer.to_string(), key}, last_);
    return true;
  }
  // Keeps the first error only and clamps its position to the text size. Returning false stops the
  // parse.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    if (!error_) error_ = {std::min(position, text_.size()), library_message(e.what())};
    return false;
  }

  // Overwrites any earlier error; open() uses it for the depth limit.
  void fail(std::size_t offset, std::string message) { error_ = {offset, std::move(message)}; }
  const std::optional<std::pair<std::size_t, std::string>>& error() const { return error_; }

  std::optional<Span> span(const Pointer& p) const {
    auto it = spans_.find(p.to_string());
    if (it == spans_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::size_t> repeated_key_end(const Pointer& object, const std::string& key) const {
    auto it = repeated_.find({object.to_string(), key});
    if (it == repeated_.end()) return std::nullopt;
    return it->second;
  }

 private:
  struct Frame {
    Pointer pointer;
    bool array = false;
    std::size_t index = 0;
    std::string key;
    std::set<std::string> keys;
  };

  // "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error …"
  // becomes "syntax error …"; the position is added in our own form.
  static std::string library_message(std::string_view what) {
    if (!what.empty() && what.front() == '[') {
      auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    if (what.starts_with("parse error")) {
      auto colon = what.find(": ");
      if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    return std::string(what);
  }

  // The pointer the next reported value gets: the root when no container is open, otherwise the
  // parent's pointer plus the running index or the last key. In {"a":[true]}, true is filed under
  // /a/0.
  Pointer next_pointer() const {
    if (frames_.empty()) return Pointer();
    const Frame& top = frames_.back();
    return top.array ? top.pointer / top.index : top.pointer / top.key;
  }
  // Starts at last_, the end of the previous token, and skips white space, commas and colons. In
  // {"a": 1}, last_ is 4 after the key and the value begins at 6.
  std::size_t value_begin() const {
    std::size_t p = last_;
    while (p < text_.size() && (is_json_space(text_[p]) || text_[p] == ',' || text_[p] == ':')) ++p;
    return p;
  }
  void element_done() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  bool scalar(std::size_t end) {
    spans_[next_pointer().to_string()] = {value_begin(), end, false};
    last_ = end;
    element_done();
    return true;
  }
  // In {"a": 1} the lexer reads the '}' to finish the 1, so consumed is 8 and the span end is 7.
  // At the end of the text there is no extra byte to subtract.
  bool number() { return scalar(cursor_->hit_end ? cursor_->consumed : cursor_->consumed - 1); }
  // The start callback comes right after the bracket is read, so the bracket sits at consumed-1.
  // The depth check runs before the push, which stops the parse at the bracket that would open one
  // container past kJsonMaxDepth.
  bool open(bool array) {
    std::size_t begin = cursor_->consumed - 1;
    if (frames_.size() >= kJsonMaxDepth) {
      fail(cursor_->consumed, "recursion limit exceeded");
      return false;
    }
    Frame frame;
    frame.pointer = next_pointer();
    frame.array = array;
    spans_[frame.pointer.to_string()] = {begin, 0, true};
    frames_.push_back(std::move(frame));
    last_ = cursor_->consumed;
    return true;
  }
  // Completes the innermost container's span and then counts it as one element of its parent
  // array, if there is one.
  bool close() {
    spans_[frames_.back().pointer.to_string()].end = cursor_->consumed;
    frames_.pop_back();
    last_ = cursor_->consumed;
    element_done();
    return true;
  }

  std::string_view text_;
  Cursor* cursor_;
  // End of the last token reported; value_begin() searches forward from here.
  std::size_t last_ = 0;
  std::vector<Frame> frames_;
  // Keyed by the pointer's string form; the root value is under the empty pointer.
  std::map<std::string, Span> spans_;
  std::map<std::pair<std::string, std::string>, std::size_t> repeated_;
  std::optional<std::pair<std::size_t, std::string>> error_;
};

using Connection = IcsConnectionSnapshot;
// Pairs each key with a lambda that reads its value into the matching member of
// IcsConnectionSnapshot.
constexpr auto kConnectionFields = std::to_array<JsonRecordField<Connection>>({
    {{"name"}, [](const JsonAt& v, Connection& c) { return json_read_text(v.value, c.name); }},
    {{"sharingEnabled"},
     [](const JsonAt& v, Connection& c) { return json_read_bool(v.value, c.sharing_enabled); }},
    {{"sharingType"}, [](const JsonAt& v, Connection& c) { return json_read_u8(v.value, c.sharing_type); }},
});

JsonRefusal read_connection(const JsonAt& at, Connection& out) {
  return read_json_record(*at.doc, at.value, at.pointer, "struct IcsConnectionSnapshot", kConnectionFields,
                          out);
}

using Restore = WindowsIcsRestore;
// Keys are in the same order that serialize_ics_restore writes them and that the enable script
// prints them.
constexpr auto kRestoreFields = std::to_array<JsonRecordField<Restore>>({
    {{"uplink"}, [](const JsonAt& v, Restore& r) { return json_read_text(v.value, r.uplink); }},
    {{"downlink"}, [](const JsonAt& v, Restore& r) { return json_read_text(v.value, r.downlink); }},
    {{"connections"},
     [](const JsonAt& v, Restore& r) { return json_read_list(v, r.connections, read_connection); }},
    {{"previousScopeAddress", false},
     [](const JsonAt& v, Restore& r) { return json_read_optional_text(v.value, r.previous_scope_address); }},
    {{"previousScopeAddressBackup", false},
     [](const JsonAt& v, Restore& r) {
       return json_read_optional_text(v.value, r.previous_scope_address_backup);
     }},
    {{"scopeAddressChanged"},
     [](const JsonAt& v, Restore& r) { return json_read_bool(v.value, r.scope_address_changed); }},
    {{"appliedScopeGateway", false},
     [](const JsonAt& v, Restore& r) { return json_read_optional_text(v.value, r.applied_scope_gateway); }},
});

// index_ keeps a pointer to cursor_, so a reader must stay where it was built. parse_ics_restore
// uses one as a temporary for each call.
class RestoreReader {
 public:
  explicit RestoreReader(std::string_view text) : text_(text), index_(text, &cursor_) {}

  std::expected<WindowsIcsRestore, std::string> read() {
    cursor_.base = text_.data();
    CountingIterator first(text_.data(), &cursor_), last(text_.data() + text_.size(), &cursor_);
    bool parsed =
        Json::sax_parse(first, last, &index_, nlohmann::detail::input_format_t::json, /*strict=*/false);
    if (!parsed || index_.error()) {
      // Every callback that returns false records an error first, so this fallback only covers a
      // parse that stopped without one.
      auto [offset, what] = index_.error().value_or(std::pair{cursor_.consumed, std::string("syntax error")});
      return std::unexpected(at(offset, what));
    }
    // A successful pass has recorded a span for the root, so this lookup has a value to
    // dereference.
    std::size_t rest = index_.span(Pointer())->end;
    while (rest < text_.size() && is_json_space(text_[rest])) ++rest;
    if (rest < text_.size()) return std::unexpected(at(rest + 1, "trailing characters"));

    // This read's failure carries no position, so it is reported at the end of the text.
    auto doc = read_json_document(text_);
    if (!doc) return std::unexpected(at(text_.size(), doc.error()));
    WindowsIcsRestore restore;
    if (auto refused = read_json_record(*doc, doc->value, Pointer(), "struct WindowsIcsRestore",
                                        kRestoreFields, restore)) {
      return std::unexpected(placed(*refused));
    }
    return restore;
  }

 private:
  std::string at(std::size_t offset, std::string_view message) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return fmt::format("{} at line {} column {}", message, line, offset - line_start);
  }

  // A value's refusal stands where the reader stopped: after a scalar, before a container.
  std::string at_value(const Pointer& p, std::string_view message) const {
    auto span = index_.span(p);
    if (!span) return at(text_.size(), message);
    return at(span->container ? span->begin : span->end, message);
  }

  // The refusal with the place where reading stopped, by what was refused.
  std::string placed(const JsonError& e) const {
    // A refusal with no pointer is placed against the root value.
    const Pointer where = e.at.value_or(Pointer());
    switch (e.kind) {
      case JsonError::Kind::InvalidType:
      case JsonError::Kind::InvalidValue:
        return at_value(where, e.message());
      case JsonError::Kind::DuplicateField:
        // Just after the repeated key.
        if (auto key_end = index_.repeated_key_end(where, e.key)) {
          // Skips past the repeated key and the spaces after it, normally to the colon that
          // follows.
          std::size_t offset = *key_end;
          while (offset < text_.size() && is_json_space(text_[offset])) ++offset;
          return at(offset, e.message());
        }
        break;
      case JsonError::Kind::TooManyElements:
        // Stops at the first element past the last field.
        if (auto extra = index_.span(where)) return at(extra->begin + 1, "trailing characters");
        break;
      case JsonError::Kind::InvalidLength:
      case JsonError::Kind::MissingField:
        break;
    }
    // Invalid lengths, missing fields and kinds whose place was not found stand at the end of the
    // value at where. With no span they stand at the end of the text.
    auto span = index_.span(where);
    return at(span ? span->end : text_.size(), e.message());
  }

  std::string_view text_;
  Cursor cursor_;
  PositionIndex index_;
};

// An absent text becomes JSON null, matching the nulls the enable script writes.
Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::expected<WindowsIcsRestore, std::string> parse_ics_restore(std::string_view text) {
  return RestoreReader(text).read();
}

// Connections keep the record's order, and each one is written with its three keys.
std::expected<std::string, std::string> serialize_ics_restore(const WindowsIcsRestore& restore) {
  Json connections = Json::array();
  for (const auto& c : restore.connections) {
    Json entry = Json::object();
    entry["name"] = c.name;
    entry["sharingEnabled"] = c.sharing_enabled;
    entry["sharingType"] = c.sharing_type;
    connections.push_back(std::move(entry));
  }
  Json record = Json::object();
  record["uplink"] = restore.uplink;
  record["downlink"] = restore.downlink;
  record["connections"] = std::move(connections);
  record["previousScopeAddress"] = optional_json(restore.previous_scope_address);
  record["previousScopeAddressBackup"] = optional_json(restore.previous_scope_address_backup);
  record["scopeAddressChanged"] = restore.scope_address_changed;
  record["appliedScopeGateway"] = optional_json(restore.applied_scope_gateway);
  return dump_json(record);
}

}  // namespace zantry
