/*
 * Tests choosing the user's configuration folder, both the pure choice over XDG_CONFIG_HOME, HOME
 * and the account's home, and the lookup that reads the real environment.
 */
#include "platform/config_dir.h"

#include <gtest/gtest.h>

namespace zantry::platform {
namespace {

TEST(ConfigDir, ChoosesTheFirstAbsoluteSource) {
  using S = std::optional<std::string_view>;
  struct Case {
    S xdg, home, passwd;
    std::optional<std::string> want;
  };
  // Each row is xdg, home, account home, then the expected result. The first absolute source wins,
  // xdg as given and the others with /.config appended. Empty or relative sources are skipped, so
  // row two picks /home/u/.config.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/pw", "/x/cfg"},
      {"relative/cfg", "/home/u", "/pw", "/home/u/.config"},
      {"", "/home/u", "/pw", "/home/u/.config"},
      {std::nullopt, std::nullopt, "/pw", "/pw/.config"},
      {std::nullopt, "", "/pw", "/pw/.config"},
      {std::nullopt, "rel", "/pw", "/pw/.config"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"rel", "rel", "rel", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = choose_config_dir(c.xdg, c.home, c.passwd);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.xdg.value_or("-") << " " << c.home.value_or("-");
    if (got) {
      EXPECT_EQ(got->string(), *c.want);
    }
  }
}

TEST(ConfigDir, ReadsTheEnvironment) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/zantry-config-test", 1);
  EXPECT_EQ(user_config_dir().value(), "/tmp/zantry-config-test");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/tmp/zantry-home-test", 1);
  EXPECT_EQ(user_config_dir().value(), "/tmp/zantry-home-test/.config");
  ::unsetenv("HOME");
  auto from_passwd = user_config_dir();  // the account's home, whatever it is
  if (from_passwd) {
    EXPECT_EQ(from_passwd->filename(), ".config");
  }
}

}  // namespace
}  // namespace zantry::platform
