/*
 * Tests run_plugin_command through a fixture holding an AppIdentity and a fake UrlOpener. The
 * opener records each address it gets, or fails with open_error once that text is set. Identity
 * keys answer JSON strings, other allowed keys fail as not found, and plugin:shell|open passes
 * only openable addresses to the opener and reports its failure.
 */
#include "apps/desktop/native/shell/plugin_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantry::shell {
namespace {

struct PluginCommands : ::testing::Test {
  // The last field is what plugin:app|shell_version answers, different from the app version 0.1.2
  // so the two answers can be told apart.
  AppIdentity identity{"Zantry", "0.1.2", "com.example.app", "plugin:app|shell_version", "9.9.9"};
  std::vector<std::string> opened;
  std::string open_error;
  UrlOpener opener = [this](const std::string& url) -> std::expected<void, std::string> {
    // A nonempty open_error makes the opener fail without recording the address.
    if (!open_error.empty()) return std::unexpected(open_error);
    opened.push_back(url);
    return {};
  };
  CommandOutcome run(const std::string& key, std::string_view args = "{}") {
    return run_plugin_command(key, args, identity, opener);
  }
};

TEST_F(PluginCommands, IdentityAnswers) {
  struct Case {
    const char* key;
    const char* json;
  };
  const Case cases[] = {{"plugin:app|name", R"("Zantry")"},
                        {"plugin:app|version", R"("0.1.2")"},
                        {"plugin:app|identifier", R"("com.example.app")"},
                        {"plugin:app|shell_version", R"("9.9.9")"}};
  for (const auto& c : cases) {
    auto out = run(c.key);
    EXPECT_TRUE(out.ok) << c.key;
    EXPECT_EQ(out.value, c.json) << c.key;
  }
}

TEST_F(PluginCommands, OtherAllowedCommandsAreNotFound) {
  for (const char* key : {"plugin:window|inner_size", "plugin:app|bundle_type", "plugin:event|listen"}) {
    auto out = run(key);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value, std::string("Command ") + key + " not found");
  }
}

TEST_F(PluginCommands, OpenPassesOnlyOutsideAddressesToTheOpener) {
  auto out = run("plugin:shell|open", R"({"path":"https://example.com/x"})");
  EXPECT_TRUE(out.ok);
  // A successful open answers JSON null.
  EXPECT_EQ(out.value, "null");
  EXPECT_EQ(run("plugin:shell|open", R"({"path":"tel:+1"})").ok, true);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/x", "tel:+1"}));

  // The path comes after 100000 levels of nesting; it must never be opened, because the args are
  // refused as a whole.
  const std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
                           R"(,"path":"https://example.com/deep"})";
  const std::string refused[] = {
      R"({"path":"file:///etc/passwd"})", R"({"path":7})", "{}", "[]", "junk", deep};
  for (const auto& args : refused) {
    EXPECT_FALSE(run("plugin:shell|open", args).ok) << args.substr(0, 40);
  }
  EXPECT_EQ(run("plugin:shell|open", R"({"path":"file:///x"})").value,
            "refusing to open file:///x: only http, https, mailto and tel addresses are opened");
  // Only the two earlier addresses reached the opener; none of the refused ones did.
  EXPECT_EQ(opened.size(), 2u);

  open_error = "no handler";
  auto failed = run("plugin:shell|open", R"({"path":"mailto:a@b.example"})");
  EXPECT_FALSE(failed.ok);
  // The opener's error text becomes the outcome's value unchanged.
  EXPECT_EQ(failed.value, "no handler");
}

}  // namespace
}  // namespace zantry::shell
