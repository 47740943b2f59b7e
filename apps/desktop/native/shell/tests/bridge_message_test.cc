#include "apps/desktop/native/shell/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

namespace zantry::shell {
namespace {

TEST(BridgeMessage, ReadsTheFieldsTheBridgeSends) {
  auto m = read_bridge_message(
      R"({"token":"t1","command":"set_pool_config","args":"{\"pool\":{}}","bytes":false})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->token, "t1");
  EXPECT_EQ(m->command, "set_pool_config");
  EXPECT_EQ(m->args, R"({"pool":{}})");
  EXPECT_FALSE(m->bytes);
}

TEST(BridgeMessage, MissingPartsAndJunk) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string text;
    bool readable;
    const char* token;
    const char* args;
  };
  const Case cases[] = {
      {R"({"command":"x"})", true, "", "{}"},            // no token: read, refused by the caller
      {R"({"command":"x","token":7})", true, "", "{}"},  // a token that is no text counts as none
      {R"({"command":"x","args":{}})", false, "", ""},   // args must be the page's JSON text
      {R"({"token":"t"})", false, "", ""},
      {R"({"command":1})", false, "", ""},
      {R"(["command"])", false, "", ""},
      {"[object Object]", false, "", ""},
      {"", false, "", ""},
      // nesting past any message's is refused before it is built
      {R"({"x":)" + deep + R"(,"command":"get_snapshot","token":"t"})", false, "", ""},
      {deep, false, "", ""},
  };
  for (const auto& c : cases) {
    auto m = read_bridge_message(c.text);
    const std::string shown = c.text.substr(0, 60);
    EXPECT_EQ(m.has_value(), c.readable) << shown;
    if (m) {
      EXPECT_EQ(m->token, c.token) << shown;
      EXPECT_EQ(m->args, c.args) << shown;
    }
  }
}

TEST(BridgeMessage, CommandNameForTheRefusal) {
  EXPECT_EQ(command_name_of(R"({"command":"get_snapshot","args":{}})"), "get_snapshot");
  EXPECT_EQ(command_name_of("junk"), "");
  EXPECT_EQ(command_name_of(R"({"command":3})"), "");
  EXPECT_EQ(command_name_of(R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
                            R"(,"command":"get_snapshot","token":"t"})"),
            "");
}

TEST(BridgeMessage, Envelopes) {
  EXPECT_EQ(envelope_for(CommandOutcome::success(R"("0.1.2")")), R"({"ok":true,"value":"0.1.2"})");
  EXPECT_EQ(envelope_for(CommandOutcome::success("null")), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope_for(CommandOutcome::success("")), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope_for(CommandOutcome::failure("invalid \"x\"\n")),
            R"({"ok":false,"error":"invalid \"x\"\n"})");
  // Outside text with broken UTF-8 still makes a valid envelope.
  EXPECT_EQ(envelope_for(CommandOutcome::failure("a\xff")), "{\"ok\":false,\"error\":\"a\xEF\xBF\xBD\"}");
}

TEST(BridgeMessage, TokenComparison) {
  EXPECT_TRUE(same_token("abc", "abc"));
  EXPECT_FALSE(same_token("abc", "abd"));
  EXPECT_FALSE(same_token("abc", "ab"));
  EXPECT_FALSE(same_token("", "a"));
}

}  // namespace
}  // namespace zantry::shell
