#include "common/json.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

TEST(JsonWrite, KeepsKeyOrderAndReplacesBadUtf8) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = nullptr;
  j["name"] = std::string("bad\xFFname");
  EXPECT_EQ(dump_json(j), "{\"zeta\":1,\"alpha\":null,\"name\":\"bad\uFFFDname\"}");
}

TEST(JsonWrite, PrettyUsesTwoSpaces) {
  Json j;
  j["version"] = 1;
  j["profiles"] = Json::array();
  EXPECT_EQ(dump_json_pretty(j), "{\n  \"version\": 1,\n  \"profiles\": []\n}");
}

TEST(JsonRead, StrictAboutSyntax) {
  const char* bad[] = {"", "{", "{} x", "{\"a\":1,}", "[1,]", "nul", "{'a':1}", "/* c */ {}", "[1e999]"};
  for (const char* text : bad) EXPECT_FALSE(read_json(text)) << text;
  EXPECT_TRUE(read_json(" {\"a\": [1, 2.5, \"x\"]} \n"));
}

TEST(JsonRead, TellsIntegersFromFloats) {
  auto j = read_json("[1, 1.0, -3, 1e2]");
  ASSERT_TRUE(j);
  EXPECT_EQ(json_kind_name((*j)[0]), "an integer");
  EXPECT_EQ(json_kind_name((*j)[1]), "a number");
  EXPECT_EQ(json_kind_name((*j)[2]), "an integer");
  EXPECT_EQ(json_kind_name((*j)[3]), "a number");
}

TEST(JsonRead, DuplicateKeysOnlyWhenAsked) {
  const char* text = "{\"a\":{\"b\":1,\"c\":{\"b\":2}},\"d\":[{\"b\":1},{\"b\":2}],\"a\":3}";
  EXPECT_TRUE(read_json(text));
  auto strict = read_json(text, {.reject_duplicate_keys = true});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind, JsonReadError::Kind::DuplicateKey);
  EXPECT_EQ(strict.error().key, "a");
  // The same key in sibling and nested objects is not a repeat.
  EXPECT_TRUE(read_json("{\"a\":{\"b\":1,\"c\":{\"b\":2}},\"d\":[{\"b\":1},{\"b\":2}]}",
                        {.reject_duplicate_keys = true}));
  EXPECT_FALSE(read_json("[{\"x\":1,\"x\":2}]", {.reject_duplicate_keys = true}));
}

}  // namespace
}  // namespace zantry
