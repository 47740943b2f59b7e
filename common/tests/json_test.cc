/*
 * Tests JSON writing. dump_json keeps keys in insertion order, not sorted, and writes invalid
 * UTF-8 as U+FFFD. dump_json_pretty indents by two spaces.
 */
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

}  // namespace
}  // namespace zantry
