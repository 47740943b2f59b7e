/*
 * Tests the JSON reading layer and the record readers built on it. read_json_document keeps the
 * parsed value and notes which keys repeat in each object. read_json_value gives the value alone,
 * and both readers share the same syntax, trailing-text and nesting rules. read_json_record fills
 * a struct from a table of JsonRecordField entries. It takes an object by key or an array by
 * position and reports the first refusal with its kind, key and JSON pointer. Nested readers and
 * json_read_list keep the pointer of the inner value, and read_json_record_by_key works on a bare
 * value and gives no position.
 */
#include "common/json_record_internal.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

using Pointer = Json::json_pointer;

// Repeats are judged per object. The top object repeats "a" as its first and last key with other
// keys between. Only the second element of "l" repeats "b", and "x" repeats "a" within itself.
TEST(JsonDocumentRead, NotesRepeatedKeysByObject) {
  auto doc = read_json_document(R"({"a":1,"l":[{"b":1},{"b":2,"b":3}],"x":{"a":1,"a":2},"a":2})");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->key_repeated(Pointer(""), "a"));
  EXPECT_FALSE(doc->key_repeated(Pointer(""), "l"));
  EXPECT_FALSE(doc->key_repeated(Pointer("/l/0"), "b"));
  EXPECT_TRUE(doc->key_repeated(Pointer("/l/1"), "b"));
  EXPECT_TRUE(doc->key_repeated(Pointer("/x"), "a"));
}

TEST(JsonDocumentRead, TrailingTextAndSyntax) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // Each text goes to both readers, which must agree on acceptance and on the exact error text.
  const Case cases[] = {
      {" \t\r\n{}\n\r\t ", nullptr},
      {"{} {}", "trailing characters"},
      {"{} x", "trailing characters"},
      {"[1]\f", "trailing characters"},
      {"1 2", "trailing characters"},
      // No complete value: the syntax error, never "trailing characters".
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"nul",
       "parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: 'nul'"},
  };
  for (const auto& c : cases) {
    auto doc = read_json_document(c.text);
    auto value = read_json_value(c.text);
    if (c.error) {
      ASSERT_FALSE(doc) << c.text;
      EXPECT_EQ(doc.error(), c.error) << c.text;
      ASSERT_FALSE(value) << c.text;
      EXPECT_EQ(value.error(), c.error) << c.text;
    } else {
      EXPECT_TRUE(doc) << c.text;
      EXPECT_TRUE(value) << c.text;
    }
  }
  auto broken = read_json_document("{\"a\":}");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error(), "trailing characters");
  // The message must not start with '[', so any bracketed exception id in front of the library's
  // text has been removed.
  EXPECT_NE(broken.error().front(), '[');
  EXPECT_FALSE(read_json_document(""));
  // Nothing beyond plain JSON: no trailing commas, single quotes, comments or short literals.
  for (const char* text : {"{", "{\"a\":1,}", "[1,]", "nul", "{'a':1}", "/* c */ {}"}) {
    EXPECT_FALSE(read_json_document(text)) << text;
  }
  EXPECT_TRUE(read_json_document(" {\"a\": [1, 2.5, \"x\"]} \n"));
  // A number beyond a double is the library's out_of_range, not its parse_error.
  auto overflow = read_json_document("{\"a\":1e999}");
  ASSERT_FALSE(overflow);
  // The out_of_range path gets the same treatment: no bracketed id at the front.
  EXPECT_NE(overflow.error().front(), '[');
}

TEST(JsonDocumentRead, NestingDepth) {
  // Builds depth objects, each of which also repeats "a". For depth 2 the text is
  // {"a":1,"a":{"a":1,"a":1}}.
  auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":1,"a":)";
    text += "1";
    return text + std::string(depth, '}');
  };
  // 128 nested containers are accepted and 129 refused, so the limit sits exactly at 128.
  EXPECT_TRUE(read_json_document(nested(128)));
  auto deep = read_json_document(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded");
  // A depth far past the limit gives the same message, not some other failure.
  auto arrays = read_json_document(std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_FALSE(arrays);
  EXPECT_EQ(arrays.error(), "recursion limit exceeded");
  // The reading without repeated keys has the same limit.
  EXPECT_TRUE(read_json_value(nested(128)));
  // The plain reader must refuse the same three depths with the same message.
  for (const std::string& deep :
       {nested(129), nested(100000), std::string(100000, '[') + std::string(100000, ']')}) {
    auto value = read_json_value(deep);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), "recursion limit exceeded");
  }
}

// Integers are held as written: in 64 bits where they fit (unsigned above the signed
// range), else as their digits; an exponent in either case makes a float.
TEST(JsonDocumentRead, NumbersAtThe64BitBoundaries) {
  using T = Json::value_t;
  struct Case {
    const char* text;
    T held;
    const char* description;
  };
  // A non-negative integer is held unsigned even when it fits the signed range, as INT64_MAX does.
  // 2^64 is one past the unsigned maximum and -9223372036854775809 is one below the signed
  // minimum, so both fall back to binary. An exponent makes a float even when the mantissa alone
  // would overflow.
  const Case cases[] = {
      {"9223372036854775807", T::number_unsigned, "integer `9223372036854775807`"},
      {"18446744073709551615", T::number_unsigned, "integer `18446744073709551615`"},
      {"18446744073709551616", T::binary, "integer `18446744073709551616`"},
      {"-9223372036854775808", T::number_integer, "integer `-9223372036854775808`"},
      {"-9223372036854775809", T::binary, "integer `-9223372036854775809`"},
      {"36e2", T::number_float, "floating point `3600.0`"},
      {"36E2", T::number_float, "floating point `3600.0`"},
      {"36E-2", T::number_float, "floating point `0.36`"},
      {"18446744073709551616E0", T::number_float, "floating point `18446744073709551616.0`"},
  };
  for (const auto& c : cases) {
    auto doc = read_json_document(c.text);
    auto value = read_json_value(c.text);
    ASSERT_TRUE(doc) << c.text;
    ASSERT_TRUE(value) << c.text;
    // Both readers must hold each number the same way and describe it the same way.
    for (const Json& v : {doc->value, *value}) {
      EXPECT_EQ(v.type(), c.held) << c.text;
      // The binary digit form still counts as an integer; only a float does not.
      EXPECT_EQ(json_is_integer(v), c.held != T::number_float) << c.text;
      EXPECT_EQ(json_value_description(v), c.description) << c.text;
    }
  }
}

TEST(JsonValueDescription, EveryKind) {
  // An integer is described with all its digits, even past 64 bits. A whole float keeps ".0", as
  // in 3600.0, while 1e21 keeps its exponent form. A string is shown quoted with its escapes.
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-1", "integer `-1`"},
      {"4294967296", "integer `4294967296`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "integer `18446744073709551616`"},
      {"-9223372036854775809", "integer `-9223372036854775809`"},
      {"1844674407370955161600000000", "integer `1844674407370955161600000000`"},
      {"18446744073709551616.0", "floating point `18446744073709551616.0`"},
      {"1.5", "floating point `1.5`"},
      {"3600.0", "floating point `3600.0`"},
      {"1e21", "floating point `1e21`"},
      {"\"a\\\"b\"", "string \"a\\\"b\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, description] : cases) {
    auto doc = read_json_document(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(json_value_description(doc->value), description) << text;
  }
}

// A string is shown quoted, with whatever a reader could not see escaped; printable
// non-ASCII stays as it is.
TEST(JsonValueDescription, StringsEscapeWhatCannotBeSeen) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"(string "a\"b\\c")"},
      {"\n\t\x01\x1f", R"(string "\n\t\u0001\u001f")"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5", "string \"caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\""},
      {"x\x7Fy", R"(string "x\u007fy")"},                // DEL
      {"\xC2\x85\xC2\x9F", R"(string "\u0085\u009f")"},  // C1 controls
      {"a\xC2\xA0"
       "b",
       R"(string "a\u00a0b")"},  // no-break space
      {"\xC2\xAD\xE2\x80\x8B\xE2\x80\xAE\xEF\xBB\xBF", R"(string "\u00ad\u200b\u202e\ufeff")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"(string "\u2028\u2029")"},  // line and paragraph separators
      {"\xF3\xA0\x80\x81", R"(string "\udb40\udc01")"},          // a tag character, above U+FFFF
      {"\xF0\x9F\x98\x80", "string \"\xF0\x9F\x98\x80\""},       // an emoji is printable
      {"\xFF", "string \"\xEF\xBF\xBD\""},                       // not UTF-8: U+FFFD
  };
  for (const auto& [text, description] : cases) {
    EXPECT_EQ(json_value_description(Json(text)), description) << text;
  }
}

// The record under test: a required string id and an optional note.
struct Pair {
  std::string id;
  std::optional<std::string> note;
};

// Each entry gives a key and a reader for its value; a false second flag lets the key be absent.
// The order of the entries is also the position of each field in the array form, so Pair has two
// elements.
constexpr auto kPairFields = std::to_array<JsonRecordField<Pair>>({
    {{"id"}, [](const JsonAt& v, Pair& p) { return json_read_text(v.value, p.id); }},
    {{"note", false}, [](const JsonAt& v, Pair& p) { return json_read_optional_text(v.value, p.note); }},
});

using Kind = JsonError::Kind;

// Each refusal carries its kind, its field's key and, in a document, where it stands.
TEST(JsonRecordRead, FormsAndRefusals) {
  // Where refusal is empty the text must be accepted; otherwise kind, key and at say what the
  // refusal must carry.
  struct Case {
    const char* text;
    std::optional<std::string> refusal;
    Kind kind = Kind::InvalidType;
    const char* key = "";
    const char* at = "";
  };
  // An unknown key is ignored, and a repeat inside it is not a duplicate of Pair's own field.
  // Between two wrong fields, the refusal is for the one that comes first in the document
  // ("note"). A string is not a record at all.
  const Case cases[] = {
      {R"({"id":"a","other":{"id":1,"id":2}})", std::nullopt},
      {R"(["a",null])", std::nullopt},
      {R"({"note":"x"})", "missing field `id`", Kind::MissingField, "id", ""},
      {R"({"id":"a","id":"b"})", "duplicate field `id`", Kind::DuplicateField, "id", ""},
      {R"({"id":5})", "invalid type: integer `5`, expected a string", Kind::InvalidType, "", "/id"},
      {R"({"note":5,"id":7})", "invalid type: integer `5`, expected a string", Kind::InvalidType, "",
       "/note"},
      {R"(["a"])", "invalid length 1, expected struct Pair with 2 elements", Kind::InvalidLength, "", ""},
      {R"(["a",null,3])", "invalid length 3, expected fewer elements in array", Kind::TooManyElements, "",
       "/2"},
      {R"("a")", "invalid type: string \"a\", expected struct Pair", Kind::InvalidType, "", ""},
  };
  for (const auto& c : cases) {
    auto doc = read_json_document(c.text);
    ASSERT_TRUE(doc) << c.text;
    Pair pair;
    // The root pointer is where the value stands; each refusal's place is built from it.
    auto refusal = read_json_record(*doc, doc->value, Pointer(""), "struct Pair", kPairFields, pair);
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.text;
    if (!refusal) continue;
    EXPECT_EQ(refusal->message(), *c.refusal) << c.text;
    EXPECT_EQ(refusal->kind, c.kind) << c.text;
    EXPECT_EQ(refusal->key, c.key) << c.text;
    // An absent place would read "/none", which no case expects, so every refusal here carries a
    // place. For a missing or duplicate field that place is the object itself, the empty pointer.
    EXPECT_EQ(refusal->at.value_or(Pointer("/none")).to_string(), c.at) << c.text;
  }
}

// Holds one Pair and a list of them, so refusals from two levels down can be checked.
struct Outer {
  Pair pair;
  std::vector<Pair> pairs;
};

// Passes on the pointer of the value it is given, so the inner reader's refusals name the full
// path.
JsonRefusal read_pair(const JsonAt& v, Pair& p) {
  return read_json_record(*v.doc, v.value, v.pointer, "struct Pair", kPairFields, p);
}

// Both fields may be absent, so each case fails only because of what is inside it.
constexpr auto kOuterFields = std::to_array<JsonRecordField<Outer>>({
    {{"pair", false}, [](const JsonAt& v, Outer& o) { return read_pair(v, o.pair); }},
    {{"pairs", false}, [](const JsonAt& v, Outer& o) { return json_read_list(v, o.pairs, read_pair); }},
});

// A refusal inside a nested record or a list's element stands where the inner reader
// placed it, not at the outer field that holds it, so the reader of a file is shown the
// value that was wrong.
TEST(JsonRecordRead, ANestedRefusalKeepsItsOwnPlace) {
  struct Case {
    const char* text;
    const char* refusal;
    const char* at;
  };
  // A missing or duplicate field stands at the object lacking or repeating it. A wrong-typed
  // element stands at the element and expects struct Pair. In the last case the root is an array
  // read by position: element 1 is the list, and its element 1 lacks id, at /1/1.
  const Case cases[] = {
      {R"({"pair":{"id":5}})", "invalid type: integer `5`, expected a string", "/pair/id"},
      {R"({"pair":{"note":"x"}})", "missing field `id`", "/pair"},
      {R"({"pair":["a",null,3]})", "invalid length 3, expected fewer elements in array", "/pair/2"},
      {R"({"pairs":[{"id":"a"},{"id":"b","note":7}]})", "invalid type: integer `7`, expected a string",
       "/pairs/1/note"},
      {R"({"pairs":[{"id":"a"},{"id":"b","id":"c"}]})", "duplicate field `id`", "/pairs/1"},
      {R"({"pairs":[["a",null],[1]]})", "invalid type: integer `1`, expected a string", "/pairs/1/0"},
      {R"({"pairs":[{"id":"a"},7]})", "invalid type: integer `7`, expected struct Pair", "/pairs/1"},
      {R"({"pairs":{"id":"a"}})", "invalid type: map, expected a sequence", "/pairs"},
      {R"([{"id":"a"},[{"id":"b"},{"note":null}]])", "missing field `id`", "/1/1"},
  };
  for (const auto& c : cases) {
    auto doc = read_json_document(c.text);
    ASSERT_TRUE(doc) << c.text;
    Outer outer;
    // Every case must be refused, and the place checked is the inner one, not "/pairs" or "/pair".
    auto refusal = read_json_record(*doc, doc->value, Pointer(""), "struct Outer", kOuterFields, outer);
    ASSERT_TRUE(refusal) << c.text;
    EXPECT_EQ(refusal->message(), c.refusal) << c.text;
    EXPECT_EQ(refusal->at.value_or(Pointer("/none")).to_string(), c.at) << c.text;
  }
}

// A file written before a field was added may hold arrays without it; the reader that
// allows that still refuses an array that ends before a required field, and the other
// readers keep refusing any short array.
TEST(JsonRecordRead, ArrayMayEndBeforeOptionalFieldsOnlyWhereAllowed) {
  struct Case {
    const char* text;
    JsonArrayForm form;
    std::optional<std::string> refusal;
  };
  // Whole and the by-key reader refuse a one-element Pair with the same message.
  const std::string short_pair = "invalid length 1, expected struct Pair with 2 elements";
  // Even where short arrays are allowed, an empty one is refused, because position 0 holds id,
  // which is required.
  const Case cases[] = {
      {R"(["a"])", JsonArrayForm::MayEndBeforeOptional, std::nullopt},
      {R"(["a",null])", JsonArrayForm::MayEndBeforeOptional, std::nullopt},
      {R"([])", JsonArrayForm::MayEndBeforeOptional,
       "invalid length 0, expected struct Pair with 2 elements"},
      {R"(["a"])", JsonArrayForm::Whole, short_pair},
  };
  for (const auto& c : cases) {
    auto doc = read_json_document(c.text);
    ASSERT_TRUE(doc) << c.text;
    // Fields start with values the reader must overwrite; only id is checked after a success.
    Pair pair{.id = "", .note = "kept?"};
    auto refusal = read_json_record(*doc, doc->value, Pointer(""), "struct Pair", kPairFields, pair, c.form);
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.text;
    if (refusal) {
      EXPECT_EQ(refusal->message(), *c.refusal) << c.text;
      EXPECT_EQ(refusal->kind, Kind::InvalidLength) << c.text;
    } else {
      EXPECT_EQ(pair.id, "a") << c.text;
    }
  }
  Pair pair;
  // The by-key reader takes no array form and refuses a short array as Whole does.
  auto by_key = read_json_record_by_key(Json::parse(R"(["a"])"), "struct Pair", kPairFields, pair);
  ASSERT_TRUE(by_key);
  EXPECT_EQ(by_key->message(), short_pair);
}

TEST(JsonRecordReadByKey, FirstRefusalInKeyOrder) {
  struct Case {
    const char* text;
    std::optional<std::string> refusal;
  };
  // Fields are tried in key order, so "id" is refused before "note". With a repeated key, the last
  // value is the one read. A refusal here never carries a place.
  const Case cases[] = {
      {R"({"note":5,"id":7})", "invalid type: integer `7`, expected a string"},  // "id" sorts first
      {R"({"id":"a","other":{"id":1}})", std::nullopt},
      {R"({"id":"a","id":5})", "invalid type: integer `5`, expected a string"},  // the value kept
      {R"({"note":"x"})", "missing field `id`"},
      {R"([null])", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct Pair with 2 elements"},
      {R"(["a",null,3])", "invalid length 3, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct Pair"},
  };
  for (const auto& c : cases) {
    // The plain reader notes no repeated keys, so a duplicate field cannot be reported here.
    auto value = read_json_value(c.text);
    ASSERT_TRUE(value) << c.text;
    Pair pair;
    auto refusal = read_json_record_by_key(*value, "struct Pair", kPairFields, pair);
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.text;
    if (refusal) {
      EXPECT_EQ(refusal->message(), *c.refusal) << c.text;
      EXPECT_FALSE(refusal->at) << c.text;
    }
  }
}

TEST(JsonFieldReaders, Boundaries) {
  struct Case {
    const char* text;
    const char* u32;  // null: read
    const char* u8;
  };
  // Negatives and integers past 64 bits are "invalid value". Floats and strings are "invalid type"
  // even when they hold an integral number.
  const Case cases[] = {
      {"0", nullptr, nullptr},
      {"255", nullptr, nullptr},
      {"256", nullptr, "invalid value: integer `256`, expected u8"},
      {"4294967295", nullptr, "invalid value: integer `4294967295`, expected u8"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32",
       "invalid value: integer `4294967296`, expected u8"},
      {"123456789012345678901234567890",
       "invalid value: integer `123456789012345678901234567890`, expected u32",
       "invalid value: integer `123456789012345678901234567890`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u8"},
      {"3600.0", "invalid type: floating point `3600.0`, expected u32",
       "invalid type: floating point `3600.0`, expected u8"},
      {"\"3600\"", "invalid type: string \"3600\", expected u32",
       "invalid type: string \"3600\", expected u8"},
  };
  for (const auto& c : cases) {
    // Every text here is valid JSON, so the document is used without a check.
    const Json value = read_json_document(c.text)->value;
    std::uint32_t n32 = 0;
    std::uint8_t n8 = 0;
    auto r32 = json_read_u32(value, n32);
    auto r8 = json_read_u8(value, n8);
    // An empty message stands for success.
    EXPECT_EQ(r32 ? r32->message() : "", c.u32 ? c.u32 : "") << c.text;
    EXPECT_EQ(r8 ? r8->message() : "", c.u8 ? c.u8 : "") << c.text;
    if (!c.u32) {
      // After a successful read, n32 must print back to the input text.
      EXPECT_EQ(std::to_string(n32), c.text);
    }
  }
  std::vector<std::string> texts;
  // The list is refused at its first non-string element, with that element's description.
  EXPECT_EQ(json_read_texts(Json::parse(R"(["a",1])"), texts)->message(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(json_read_texts(Json("a"), texts)->message(), "invalid type: string \"a\", expected a sequence");
  // A string holding "true" is not a boolean.
  bool flag = false;
  EXPECT_EQ(json_read_bool(Json("true"), flag)->message(),
            "invalid type: string \"true\", expected a boolean");
}

}  // namespace
}  // namespace zantry
