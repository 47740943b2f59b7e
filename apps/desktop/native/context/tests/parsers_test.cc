// The three small parsers the context runs on its fixed texts.
#include <gtest/gtest.h>

#include "apps/desktop/native/context/glob_pattern.h"
#include "apps/desktop/native/context/semver.h"
#include "apps/desktop/native/context/url.h"

namespace zantry {
namespace {

// Every valid text must round-trip, so to_string returns the exact input. This includes the
// largest 64-bit major version.
TEST(SemVerParse, Valid) {
  struct Case {
    std::string_view text;
    SemVer want;
  };
  const Case cases[] = {
      {"0.1.2", {0, 1, 2, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y.0a", {1, 0, 0, "x-y.0a", ""}},
      {"1.0.0+001.sha-5114f85", {1, 0, 0, "", "001.sha-5114f85"}},
      {"1.0.0-rc.1+build.2", {1, 0, 0, "rc.1", "build.2"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.want) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVerParse, Invalid) {
  for (std::string_view text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", "1.2.3-", "1.2.3+", "1.2.3-01",
        "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "18446744073709551616.0.0", "1.2.x"}) {
    // The rejections cover: missing or extra core parts, leading zeros in a core part or in a
    // numeric prerelease, empty prerelease or build, a second dot in a row, underscores,
    // surrounding spaces, a sign, and a major one past the 64-bit maximum.
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
  // A prerelease makes the value different from the plain version.
  EXPECT_NE(parse_semver("0.1.2"), parse_semver("0.1.2-rc.1"));
}

TEST(GlobPatternMatch, Table) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  // "*" matches the empty text, "?" matches exactly one character, and ranges include both ends.
  // "[!…]" negates, a backslash escapes, and a "]" placed first in a class is literal. Matching is
  // case-sensitive.
  const Case cases[] = {
      {"main", "main", true},    {"main", "main2", false},   {"main", "mai", false},
      {"main", "", false},       {"main", "Main", false},    {"*", "", true},
      {"*", "anything", true},   {"m*n", "main", true},      {"m*n", "mainx", false},
      {"*-1", "side-1", true},   {"ma?n", "main", true},     {"ma?n", "man", false},
      {"[mx]ain", "xain", true}, {"[!m]ain", "main", false}, {"[a-c]1", "b1", true},
      {"[a-c]1", "a1", true},    {"[a-c]1", "c1", true},     {"[a-c]1", "d1", false},
      {"\\*", "*", true},        {"\\*", "a", false},        {"*a*a", "aaa", true},
      {"*ab", "aab", true},      {"[]]", "]", true},
  };
  for (const Case& c : cases) {
    auto p = GlobPattern::parse(c.pattern);
    ASSERT_TRUE(p.has_value()) << c.pattern;
    EXPECT_EQ(p->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // Rejected: an unclosed class, a trailing backslash, and a negation with nothing after it.
  for (std::string_view bad : {"[ab", "ab\\", "[!"}) EXPECT_FALSE(GlobPattern::parse(bad).has_value()) << bad;
}

TEST(UrlParse, Table) {
  auto u = parse_absolute_url("http://localhost:1420/");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, 1420);
  EXPECT_EQ(u->path, "/");
  // Scheme and host are lowercased, a missing path becomes "/", and a missing port stays absent.
  auto v = parse_absolute_url("HTTPS://Example.test");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->scheme, "https");
  EXPECT_EQ(v->host, "example.test");
  EXPECT_FALSE(v->port.has_value());
  EXPECT_EQ(v->path, "/");
  // Rejected: no scheme, an empty host or port, a port above 65535 or with letters, a scheme
  // starting with a digit, user info, and a space in the host.
  for (std::string_view bad :
       {"", "localhost:1420", "//localhost/", "http://", "http://:80/", "http://h:99999/", "http://h:/",
        "http://h:12a/", "1http://h/", "http://u@h/", "http://h h/"}) {
    EXPECT_FALSE(parse_absolute_url(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace zantry
