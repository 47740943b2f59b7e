#include "apps/desktop/native/shell/app_origin.h"

#include <gtest/gtest.h>

#include "apps/desktop/native/shell/page_scripts.h"

namespace zantry::shell {
namespace {

TEST(AppOrigin, PageAddresses) {
  EXPECT_EQ(app_page_uri("index.html"), "zantry://localhost/index.html");
  EXPECT_EQ(app_page_uri("/index.html"), "zantry://localhost/index.html");
  EXPECT_EQ(app_page_uri(""), "zantry://localhost/");
}

TEST(AppOrigin, OwnOriginAndNavigation) {
  struct Case {
    const char* uri;
    bool own;
    bool navigable;
  };
  const Case cases[] = {
      {"zantry://localhost/", true, true},
      {"zantry://localhost", true, true},
      {"zantry://localhost/assets/index.js?x#y", true, true},
      {"zantry://localhost?x", true, true},
      {"zantry://localhost.evil.example/", false, false},
      {"zantry://localhost:8080/", false, false},
      {"zantry://localhost@evil.example/", false, false},
      {"zantry://other/", false, false},
      {"http://localhost/", false, false},
      {"https://example.com/", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"about:blank", false, true},
      {"about:srcdoc", false, true},
      {"about:config", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_uri(c.uri), c.own) << c.uri;
    EXPECT_EQ(navigation_allowed(c.uri), c.navigable) << c.uri;
  }
}

TEST(AppOrigin, OpenableAddresses) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.com/", true}, {"http://example.com", true}, {"HTTPS://example.com", true},
      {"mailto:a@b.example", true},   {"tel:+123", true},          {"https://", false},
      {"file:///etc/passwd", false},  {"javascript:alert(1)", false}, {"ftp://x", false},
      {"", false},                    {" https://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openable_address(c.url), c.openable) << c.url;
}

TEST(PageScripts, TokensAreFreshAndHex) {
  auto drawn_a = new_launch_token();
  auto drawn_b = new_launch_token();
  ASSERT_TRUE(drawn_a && drawn_b);
  const std::string& a = *drawn_a;
  const std::string& b = *drawn_b;
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(bridge_script(a).find('"' + a + '"'), std::string::npos);
}

}  // namespace
}  // namespace zantry::shell
