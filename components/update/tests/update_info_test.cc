/*
 * Tests the built-in addresses, reading of the manifest in object and array form with its
 * refusals, and the fallbacks that turn a manifest into an update record.
 */
#include <gtest/gtest.h>

#include "components/update/update_check_internal.h"

namespace zantry {
namespace {

TEST(UpdateBuiltInAddresses, ComeFromTheBuildSettings) {
  // The expected addresses join the test's base macros to fixed paths by string-literal
  // concatenation.
  EXPECT_EQ(manifest_url(), ZANTRY_TEST_DOWNLOAD_BASE "/zantry/macos-arm64/latest.json");
  EXPECT_EQ(default_package_url(), ZANTRY_TEST_DOWNLOAD_BASE "/zantry/macos-arm64/latest.dmg");
  EXPECT_EQ(product_page_url(), ZANTRY_TEST_SITE_BASE "/zantry");
}

TEST(LatestManifestRead, FormsAndRefusals) {
  using M = LatestManifest;
  // One outer object holding 100000 nested objects, all closed, so that only the depth can refuse
  // it.
  std::string deep = R"({"x":)";
  for (int i = 0; i < 100000; ++i) deep += R"({"a":)";
  deep += "1" + std::string(100000, '}') + R"(,"version":"1.0.0"})";
  struct Case {
    const char* text;
    std::optional<M> manifest;
    const char* error = "";
  };
  // The object form ignores unknown keys, even with duplicates inside them, keeps the version
  // untrimmed and takes null as absent. The array form is positional (version, dmg, sha256, page)
  // and needs exactly four elements. A repeated field is refused, even when null.
  const Case cases[] = {
      {R"({"version":"1.0.0"})", M{"1.0.0", {}, {}, {}}},
      {R"( {"page":null,"dmg":"d","sha256":"s","version":" v1 ","other":{"a":1,"a":2}} )",
       M{" v1 ", "d", "s", {}}},
      {R"(["2.0.0",null,"abc","p"])", M{"2.0.0", {}, "abc", "p"}},
      {R"({"dmg":"d"})", {}, "missing field `version`"},
      {R"({"version":1})", {}, "invalid type: integer `1`, expected a string"},
      {R"({"version":"1","page":false})", {}, "invalid type: boolean `false`, expected a string"},
      {R"({"version":"1","version":"2"})", {}, "duplicate field `version`"},
      {R"({"version":"1","dmg":null,"dmg":null})", {}, "duplicate field `dmg`"},
      {R"(["1",null,null])", {}, "invalid length 3, expected struct LatestManifest with 4 elements"},
      {R"(["1",null,null,null,null])", {}, "invalid length 5, expected fewer elements in array"},
      {R"("1.0.0")", {}, "invalid type: string \"1.0.0\", expected struct LatestManifest"},
      {R"({"version":"1"} {})", {}, "trailing characters"},
      {deep.c_str(), {}, "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto m = parse_latest_manifest(c.text);
    if (c.manifest) {
      ASSERT_TRUE(m) << c.text << ": " << m.error();
      EXPECT_EQ(*m, *c.manifest) << c.text;
    } else {
      ASSERT_FALSE(m) << c.text;
      EXPECT_EQ(m.error(), c.error) << c.text;
    }
  }
}

TEST(UpdateInfoFromManifest, TrimmedAddressesAndFallbacks) {
  struct Case {
    std::optional<std::string> dmg, page;
    std::string download, page_url, dmg_url;
  };
  const std::string product = product_page_url(), package = default_package_url();
  // A blank page falls back to the product page while the download address takes the package. An
  // empty package falls back to the default package. The download address prefers the page, then
  // the package, then the product page.
  const Case cases[] = {
      {" https://d/z.dmg ", "\thttps://p/r\n", "https://p/r", "https://p/r", "https://d/z.dmg"},
      {"https://d/z.dmg", " \u2003", "https://d/z.dmg", product, "https://d/z.dmg"},
      {"", std::nullopt, product, product, package},
      {std::nullopt, "https://p/r", "https://p/r", "https://p/r", package},
  };
  for (const auto& c : cases) {
    auto info = update_info_from_manifest(" 0.1.2", {" v9 ", c.dmg, std::nullopt, c.page});
    // Both versions are kept as given, untrimmed, and update_available stays false.
    EXPECT_EQ(info, (UpdateInfo{false, " 0.1.2", " v9 ", c.download, c.page_url, c.dmg_url, true}));
    EXPECT_EQ(manifest_download_url({"1", c.dmg, std::nullopt, c.page}), c.download);
  }
}

// The not-checked record holds only the current version.
TEST(UpdateInfoUnchecked, OnlyTheCurrentVersion) {
  EXPECT_EQ(update_info_unchecked("0.1.2"),
            (UpdateInfo{false, "0.1.2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}));
}

TEST(UpdatePageUrl, GivenTrimmedOrProductPage) {
  EXPECT_EQ(update_page_url(" https://p/r \n"), "https://p/r");
  EXPECT_EQ(update_page_url("\t "), product_page_url());
  EXPECT_EQ(update_page_url(std::nullopt), product_page_url());
}

}  // namespace
}  // namespace zantry
