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

// A text that is no message is refused for what it is, never as a command without a name.
TEST(BridgeMessage, MissingPartsAndJunk) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string text;
    const char* refusal;  // null: read; else the start of the refusal
    const char* token;
    const char* args;
  };
  const Case cases[] = {
      {R"({"command":"x"})", nullptr, "", "{}"},            // no token: read, refused by the caller
      {R"({"command":"x","token":7})", nullptr, "", "{}"},  // a token that is no text counts as none
      {R"({"command":"","token":"t"})", nullptr, "t", "{}"},
      // args must be the page's JSON text
      {R"({"command":"x","args":{}})", "invalid message: invalid type: map, expected a string", "", ""},
      {R"({"token":"t"})", "invalid message: missing field `command`", "", ""},
      {R"({"command":1})", "invalid message: invalid type: integer `1`, expected a string", "", ""},
      {R"(["command"])", "invalid message: invalid type: sequence, expected a message object", "", ""},
      // a lone surrogate is no text
      {R"({"\ud800":1})",
       "invalid message: parse error at line 1, column 9: syntax error while parsing object key - invalid string: "
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF",
       "", ""},
      {"[object Object]", "invalid message: parse error at line 1, column 2: syntax error", "", ""},
      {"", "invalid message: parse error at line 1, column 1: syntax error", "", ""},
      // nesting past any message's is refused before it is built
      {R"({"x":)" + deep + R"(,"command":"get_snapshot","token":"t"})",
       "invalid message: recursion limit exceeded", "", ""},
      {deep, "invalid message: recursion limit exceeded", "", ""},
  };
  for (const auto& c : cases) {
    auto m = read_bridge_message(c.text);
    const std::string shown = c.text.substr(0, 60);
    if (!c.refusal) {
      ASSERT_TRUE(m) << shown << ": " << m.error().value;
      EXPECT_EQ(m->token, c.token) << shown;
      EXPECT_EQ(m->args, c.args) << shown;
      continue;
    }
    ASSERT_FALSE(m) << shown;
    EXPECT_FALSE(m.error().ok) << shown;
    EXPECT_TRUE(m.error().value.starts_with(c.refusal)) << shown << ": " << m.error().value;
  }
}

// What the page gets back for a text that names no command: the whole refusal, so the
// page's rejection says what was wrong with what it posted.
TEST(BridgeMessage, ATextThatIsNoMessageIsAnsweredWithTheReadersReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"junk", R"({"ok":false,"error":"invalid message: parse error at line 1, column 1: syntax error while )"
               R"(parsing value - invalid literal; last read: 'j'"})"},
      {R"({"token":"t"})", R"({"ok":false,"error":"invalid message: missing field `command`"})"},
      {R"({"command":"x","args":{}})",
       R"({"ok":false,"error":"invalid message: invalid type: map, expected a string"})"},
  };
  for (const auto& [text, answer] : cases) {
    auto m = read_bridge_message(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(envelope_for(m.error()), answer) << text;
  }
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
