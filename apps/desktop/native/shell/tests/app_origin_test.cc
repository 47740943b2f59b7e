/*
 * Tests the shell's address rules and its launch tokens: page URIs under the app origin, which
 * URIs are the app's own or may be navigated to, which outside addresses may be opened, and how a
 * token is drawn. The tables print each failing row. The second token test passes new_launch_token
 * a scripted RandomSource, so short reads, interruptions and errors can be played in any order.
 */
#include "apps/desktop/native/shell/app_origin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "apps/desktop/native/shell/page_scripts.h"

namespace zantry::shell {
namespace {

TEST(AppOrigin, PageAddresses) {
  EXPECT_EQ(app_page_uri("index.html"), "zantry://localhost/index.html");
  // A leading slash is dropped, so "/index.html" and "index.html" give the same address with no
  // doubled slash.
  EXPECT_EQ(app_page_uri("/index.html"), "zantry://localhost/index.html");
  EXPECT_EQ(app_page_uri(""), "zantry://localhost/");
}

TEST(AppOrigin, OwnOriginAndNavigation) {
  struct Case {
    const char* uri;
    bool own;
    bool navigable;
  };
  // A host that only starts with localhost, a port or a userinfo part is refused, so the origin
  // must match as a whole, not by prefix. about:blank and about:srcdoc may be navigated to without
  // being the app's own; about:config may not.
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
      {"https://example.com/", true},
      {"http://example.com", true},
      {"HTTPS://example.com", true},
      {"mailto:a@b.example", true},
      {"tel:+123", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://x", false},
      {"", false},
      {" https://x", false},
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
  // 32 lowercase hex characters encode 16 bytes, the same length as the counted token below.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The bridge script carries the token as a double-quoted literal.
  EXPECT_NE(bridge_script(a).find('"' + a + '"'), std::string::npos);
}

// The shell refuses to start on a token it could not draw in full; short reads and
// interruptions are drawn past.
TEST(PageScripts, TokensFromASourceThatFailsOrGivesLittle) {
  struct Case {
    const char* name;
    std::vector<int> steps;  // each call: that many bytes (counting up from 0), or -errno
    std::string drawn;       // the token, or the error text
    bool ok;
  };
  // The 16 bytes 0 to 15 in hex, which is what the fake source gives once 16 bytes are filled.
  const std::string counted = "000102030405060708090a0b0c0d0e0f";
  const Case cases[] = {
      {"none",
       {-ENOSYS},
       "no random bytes for the bridge token: Function not implemented (os error 38)",
       false},
      {"some then none",
       {7, -EIO},
       "no random bytes for the bridge token: Input/output error (os error 5)",
       false},
      {"interrupted", {-EINTR, 16}, counted, true},
      {"a few at a time", {5, 5, 5, 5}, counted, true},
  };
  for (const auto& c : cases) {
    std::size_t call = 0;
    int next = 0;
    RandomSource source = [&](std::span<std::uint8_t> buffer) -> ssize_t {
      // Calls past the scripted steps fail with EAGAIN.
      const int step = call < c.steps.size() ? c.steps[call++] : -EAGAIN;
      if (step < 0) {
        errno = -step;
        return -1;
      }
      // Never writes past the buffer: in "a few at a time" three calls give 5 bytes each, the
      // fourth asks for 5 with 1 byte left, so n is 1 and 16 bytes are drawn.
      const std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(step));
      for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(next++);
      return static_cast<ssize_t>(n);
    };
    auto token = new_launch_token(source);
    ASSERT_EQ(token.has_value(), c.ok) << c.name;
    // A failure names errno's message and number, as in the "none" row for ENOSYS.
    EXPECT_EQ(c.ok ? *token : token.error(), c.drawn) << c.name;
  }
}

}  // namespace
}  // namespace zantry::shell
