#include "common/text.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

TEST(TrimUnicode, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"eth0", "eth0"},
      {"  eth0\t\n", "eth0"},
      {" \t ", ""},
      {"\u00A0eth0\u3000", "eth0"},        // no-break space, ideographic space
      {"\u2028Wi-Fi 2\u2029", "Wi-Fi 2"},  // line and paragraph separators
      {"\u0085x\u202F", "x"},
      {"a b", "a b"},                  // inner blanks stay
      {"\u200Bx", "\u200Bx"},          // zero-width space is not White_Space
      {"\xFF x \xFF", "\xFF x \xFF"},  // invalid bytes are not white space
      {" \xE2\x80", "\xE2\x80"},       // truncated sequence at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.want) << c.in;
}

TEST(SplitUnicodeWhiteSpace, SplitsAtRunsOfWhiteSpace) {
  struct Case {
    std::string in;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"0.0.0.0  0.0.0.0\t10.0.0.1 ", {"0.0.0.0", "0.0.0.0", "10.0.0.1"}},
      {"\u00A0a\u3000b\u2028", {"a", "b"}},
      {"a\u200Bb \xFF", {"a\u200Bb", "\xFF"}},  // zero-width space and invalid bytes are not blanks
  };
  for (const auto& c : cases) EXPECT_EQ(split_unicode_white_space(c.in), c.want) << c.in;
}

TEST(LossyUtf8, ReplacesInvalidSequences) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xC3", "\uFFFD"},                      // truncated at end
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate half: no valid prefix
      {"\xE2\x82"
       "x",
       "\uFFFD"
       "x"},                                             // truncated three-byte form is one error
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},  // overlong form: each byte is invalid on its own
  };
  for (const auto& c : cases) {
    auto out = lossy_utf8(c.in);
    EXPECT_TRUE(is_valid_utf8(out));
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(AsciiCase, FoldsOnlyAscii) {
  EXPECT_TRUE(equals_ignore_ascii_case("Ethernet 2", "ETHERNET 2"));
  EXPECT_FALSE(equals_ignore_ascii_case("eth0", "eth1"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // É is not é here
  EXPECT_EQ(ascii_lower("Wi-Fi\xC3\x89"), "wi-fi\xC3\x89");
}

}  // namespace
}  // namespace zantry
