/*
 * Checks, through a table of inputs, which texts parse_release_version accepts and the version
 * each yields, and that ReleaseVersion compares by major, then minor, then patch.
 */
#include "components/update/release_version.h"

#include <gtest/gtest.h>

namespace zantry {
namespace {

TEST(ReleaseVersionRead, Table) {
  using V = ReleaseVersion;
  // Accepted: any run of leading v's, surrounding Unicode spaces, missing parts as zero, leading
  // zeros and anything after the third number. Refused: blanks, empty parts, a minus sign, a
  // doubled plus, a plus before the patch, text inside the first three parts, and any part above
  // 18446744073709551615.
  const std::pair<const char*, std::optional<V>> cases[] = {
      {"0.1.2", V{0, 1, 2}},
      {"v1.2.3", V{1, 2, 3}},
      {"vVvV1.2.3", V{1, 2, 3}},
      {" \t\u00a0v2.0.1\u3000\n", V{2, 0, 1}},
      {"3", V{3, 0, 0}},
      {"3.4", V{3, 4, 0}},
      {"1.2.3-rc.1", V{1, 2, 3}},
      {"1.2.3+build.7", V{1, 2, 3}},
      {"1.2.3.4", V{1, 2, 3}},
      {"1.2.3.x.y", V{1, 2, 3}},
      {"001.002.003", V{1, 2, 3}},
      {"+1.+2.3", V{1, 2, 3}},
      {"18446744073709551615.0.18446744073709551615", V{18446744073709551615u, 0, 18446744073709551615u}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"vv", std::nullopt},
      {"1.", std::nullopt},
      {".1", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2.+3", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"1.2-beta", std::nullopt},
      {"1 .2", std::nullopt},
      {"latest", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"1.18446744073709551616", std::nullopt},
      {"1.2.18446744073709551616", std::nullopt},
      {"x1.2.3", std::nullopt},
  };
  // The input is printed in quotes so that a failing row shows its blanks.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_release_version(text), want) << '"' << text << '"';
}

TEST(ReleaseVersionOrder, MajorThenMinorThenPatch) {
  EXPECT_LT((ReleaseVersion{0, 9, 9}), (ReleaseVersion{1, 0, 0}));
  EXPECT_LT((ReleaseVersion{1, 2, 9}), (ReleaseVersion{1, 3, 0}));
  EXPECT_LT((ReleaseVersion{1, 2, 3}), (ReleaseVersion{1, 2, 4}));
}

}  // namespace
}  // namespace zantry
