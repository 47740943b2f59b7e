/*
 * Tests the embedded asset table and serve_asset, which maps a request path to a decoded file with
 * a content type. It covers the real front-end build first: three files, the page falling back for
 * unknown paths, and a single global script hash. Then small Brotli-compressed fixture tables
 * cover path normalisation, fallback order, failures to decode, wrong size hints and content types
 * by file name. The helpers compute the expected CSP-style hash with OpenSSL and find a file by
 * its unique suffix.
 */
#include "apps/desktop/native/context/asset_table.h"
#include "apps/desktop/native/context/asset_table_internal.h"

#include <algorithm>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace zantry {
namespace {

// SHA-256 digest, Base64-encoded and wrapped as a quoted source expression. The 32-byte digest
// encodes to 44 characters; with "'sha256-" (8) and the closing quote (1) that makes the 53
// checked below. The 64-byte buffer also holds the NUL that EVP_EncodeBlock appends.
std::string sha256_policy_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char text[64];
  int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)) + "'";
}

std::string lower(std::string s) {
  // The character goes through unsigned char because std::tolower is undefined for negative values
  // other than EOF.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Returns the matching file, or null if none matches. A second match is recorded as a test
// failure, and the later match is the one returned.
const AssetFile* only_file_ending(const AssetTable& table, std::string_view tail) {
  const AssetFile* found = nullptr;
  for (const AssetFile& f : table.files()) {
    if (f.path.ends_with(tail)) {
      EXPECT_EQ(found, nullptr) << "second file ending " << tail << ": " << f.path;
      found = &f;
    }
  }
  return found;
}

// The table this program embeds: whatever the front-end build emitted, with its structure.
class EmbeddedAssets : public ::testing::Test {
 protected:
  AssetTable table = embedded_asset_table();

  // Serves the path and returns its decoded bytes. A failed request is recorded and yields an
  // empty string. An empty want_type skips the content-type check.
  std::string serve(std::string_view path, std::string_view want_type = {}) {
    auto r = serve_asset(table, path);
    EXPECT_TRUE(r.has_value()) << path << ": " << (r ? "" : message(r.error()));
    if (!r) return {};
    if (!want_type.empty()) {
      EXPECT_EQ(r->content_type, want_type) << path;
    }
    return r->bytes;
  }
};

TEST_F(EmbeddedAssets, HoldsThePageOneScriptAndOneStylesheetThatThePageNames) {
  // The build emitted exactly the page, one script and one stylesheet, and the page must reference
  // the hashed file names that the table actually holds.
  ASSERT_EQ(table.files().size(), 3u);
  ASSERT_NE(table.find("/index.html"), nullptr);
  const AssetFile* script = only_file_ending(table, ".js");
  const AssetFile* style = only_file_ending(table, ".css");
  ASSERT_NE(script, nullptr);
  ASSERT_NE(style, nullptr);
  EXPECT_TRUE(script->path.starts_with("/assets/index-"));
  EXPECT_TRUE(style->path.starts_with("/assets/index-"));

  std::string page = serve("/index.html", "text/html");
  EXPECT_THAT(page, ::testing::HasSubstr("<script type=\"module\" crossorigin src=\"" +
                                         std::string(script->path) + "\""));
  EXPECT_THAT(page, ::testing::HasSubstr("<link rel=\"stylesheet\" crossorigin href=\"" +
                                         std::string(style->path) + "\""));
  EXPECT_THAT(page, ::testing::HasSubstr("<div id=\"root\"></div>"));
  EXPECT_THAT(page, ::testing::HasSubstr("<title>Zantry</title>"));
}

TEST_F(EmbeddedAssets, RootAndIndexGiveThePage) {
  std::string page = serve("/index.html", "text/html");
  EXPECT_TRUE(page.starts_with("<!doctype html>")) << page.substr(0, 40);
  // Both "/" and the empty path resolve to the same page bytes as "/index.html".
  EXPECT_EQ(serve("/", "text/html"), page);
  EXPECT_EQ(serve("", "text/html"), page);
}

TEST_F(EmbeddedAssets, ScriptAndStylesheetAreServedWithTheirTypes_ATrailingSlashIsDropped) {
  const AssetFile* script = only_file_ending(table, ".js");
  const AssetFile* style = only_file_ending(table, ".css");
  ASSERT_TRUE(script && style);
  std::string js = serve(script->path, "text/javascript");
  EXPECT_EQ(js.size(), script->decoded_size);
  // A trailing slash on a real file still resolves to that file, not to the page fallback.
  EXPECT_EQ(serve(std::string(script->path) + "/", "text/javascript"), js);
  EXPECT_EQ(serve(style->path, "text/css").size(), style->decoded_size);
}

TEST_F(EmbeddedAssets, UnknownPathsGiveThePage) {
  std::string page = serve("/index.html");
  for (std::string_view path :
       {"/settings", "/scan/", "/assets/index-missing.js", "/a/b/c.png", "/index", "/assets/"}) {
    // Every one of these resolves to the page: routes with no file, a missing hashed asset, a bare
    // directory and "/index" without its extension.
    EXPECT_EQ(serve(path, "text/html"), page) << path;
  }
}

// The table keeps one hash list, the global one, so every page's list is that one hash.
TEST_F(EmbeddedAssets, TheOneGlobalHashIsTheDecodedScripts) {
  const AssetFile* script = only_file_ending(table, ".js");
  ASSERT_NE(script, nullptr);
  ASSERT_EQ(table.global_hashes().size(), 1u);
  const PolicyHash& hash = table.global_hashes()[0];
  EXPECT_EQ(hash.kind, PolicyHashKind::Script);
  EXPECT_EQ(hash.text.size(), 53u);
  // The hash is taken over the decoded script as served, not over the compressed stream stored in
  // the table.
  EXPECT_EQ(hash.text, sha256_policy_hash(serve(script->path)));
}

TEST_F(EmbeddedAssets, ThePageCarriesNoPolicyNoNonceAndNoInlineScriptOrStyle) {
  // The page is lowercased first, so each absence check also holds regardless of the letter case
  // used in the page.
  std::string page = lower(serve("/"));
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("content-security-policy")));
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("nonce")));
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("<style")));
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("<script>")));
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("rel=\"icon\"")));
}

// A small table of our own for the serving rules the embedded build does not exercise.
std::vector<std::uint8_t> brotli(std::string_view text) {
  // The encoder needs a buffer at least as large as its worst-case bound. On return, size holds
  // the bytes actually written, and the vector is trimmed to that.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

class FixtureAssets : public ::testing::Test {
 protected:
  // Each decoded size given below is the length of its text: "about" is 5, "app" 3, "docs" 4 and
  // "page" 4.
  std::vector<std::uint8_t> about = brotli("about"), app = brotli("app"), docs = brotli("docs"),
                            index = brotli("page");
  std::vector<AssetFile> files{{"/about.html", about, 5},
                               {"/assets/app.js", app, 3},
                               {"/docs/index.html", docs, 4},
                               {"/index.html", index, 4}};
  // Members are initialised in declaration order, so files exists before table is built from it.
  // The empty braces give the table no hashes.
  AssetTable table{files, {}};
};

TEST_F(FixtureAssets, PathsResolveByTheFallbackOrder) {
  struct Case {
    std::string_view request;
    std::string_view served;
  };
  // Read from the cases: repeated slashes and "." segments collapse, and a missing leading slash
  // or a trailing slash is tolerated. A bare name tries ".html" and a directory tries
  // "/index.html". Anything else, including "/ABOUT" because matching is case-sensitive, falls
  // back to the page.
  const Case cases[] = {
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/about.html", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"//assets//app.js", "/assets/app.js"},
      {"/./assets/app.js", "/assets/app.js"},
      {"assets/app.js", "/assets/app.js"},
      {"/assets/app.js//", "/assets/app.js"},
      {"/nothing", "/index.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"//", "/index.html"},
      {"/ABOUT", "/index.html"},
  };
  for (const Case& c : cases) {
    auto r = serve_asset(table, c.request);
    ASSERT_TRUE(r.has_value()) << c.request;
    EXPECT_EQ(r->path, c.served) << c.request;
  }
}

TEST_F(FixtureAssets, ATableWithoutAPageFailsUnknownPaths) {
  // first(3) drops "/index.html", the last entry. An unknown path then has nowhere to fall back
  // and fails, while exact and ".html" lookups still succeed.
  AssetTable no_page{std::span(files).first(3), {}};
  EXPECT_FALSE(serve_asset(no_page, "/nothing").has_value());
  EXPECT_TRUE(serve_asset(no_page, "/about").has_value());
}

TEST(AssetDecoding, AStreamThatDoesNotDecodeFailsThatRequestOnly) {
  std::vector<std::uint8_t> good = brotli("<p>page</p>");
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 2);
  std::vector<std::uint8_t> junk{0xff, 0xff, 0xff, 0xff};
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  // These cover three ways a stream can go wrong: bytes that are not a stream, a stream cut short
  // by two bytes, and a valid stream followed by an extra byte. Each one must fail with a message
  // that starts with its own path, while the good page in the same table still decodes.
  std::vector<AssetFile> files{{"/bad.js", junk, 0},
                               {"/cut.js", truncated, 11},
                               {"/index.html", good, 11},
                               {"/tail.js", trailing, 11}};
  AssetTable table{files, {}};
  for (std::string_view path : {"/bad.js", "/cut.js", "/tail.js"}) {
    auto r = serve_asset(table, path);
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_THAT(message(r.error()), ::testing::StartsWith(std::string(path) + ": ")) << path;
  }
  ASSERT_TRUE(serve_asset(table, "/").has_value());
  EXPECT_EQ(serve_asset(table, "/")->bytes, "<p>page</p>");
}

TEST(AssetDecoding, AWrongSizeHintStillDecodesWholly) {
  std::string big(200000, 'x');
  // Every seventh character is replaced with a letter from a cycling pattern so the text is not a
  // single run. For example, index 7 becomes 'a' + 7 % 26 = 'h'.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::vector<std::uint8_t> stream = brotli(big);
  // The hint may be zero, too small, exact or far too large; decoding must still return all 200000
  // bytes.
  for (std::size_t hint : {std::size_t{0}, std::size_t{1}, big.size() - 1, big.size(), big.size() * 3}) {
    auto r = decode_brotli(stream, hint);
    ASSERT_TRUE(r.has_value()) << hint;
    EXPECT_EQ(*r, big) << hint;
  }
  EXPECT_EQ(decode_brotli(brotli(""), 0).value(), "");
}

TEST(ContentTypes, ByFileName) {
  struct Case {
    std::string_view path, type;
  };
  // The type comes from the extension of the last path segment only. "/.js" has no name before the
  // dot, and "/dir.js/file" has its dot in a directory, so both get the generic binary type.
  const Case cases[] = {
      {"/index.html", "text/html"},         {"/assets/index-X.js", "text/javascript"},
      {"/assets/a.css", "text/css"},        {"/a.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},           {"/noext", "application/octet-stream"},
      {"/.js", "application/octet-stream"}, {"/dir.js/file", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace zantry
