// The build tool that turns the front end's output into the asset table source.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch directory containing dist/assets. run() calls the tool with dist
// as input and table.cc as output, and output() reads back what the tool wrote.
class EmbedAssetsTool : public ::testing::Test {
 protected:
  zantry::testing::ScratchDir scratch{"embed-assets"};
  fs::path dir = scratch.path();
  fs::path dist = dir / "dist";
  fs::path out = dir / "table.cc";

  void SetUp() override { fs::create_directories(dist / "assets"); }

  void write(const fs::path& rel, const std::string& text) {
    std::ofstream(dist / rel, std::ios::binary) << text;
  }

  int run() {
    std::string cmd =
        std::string(ZANTRY_EMBED_ASSETS) + " '" + dist.string() + "' '" + out.string() + "' 2>/dev/null";
    int status = std::system(cmd.c_str());
    // -1 stands for termination by a signal or any other abnormal end, so it never equals a real
    // exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output() {
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(EmbedAssetsTool, WritesEveryFileSortedByPathAndTheScriptsHash) {
  write("index.html", "<!doctype html>");
  write("assets/index-A.js", "abc");
  write("assets/index-B.css", "p{}");
  ASSERT_EQ(run(), 0);
  std::string src = output();
  // SHA-256("abc") in Base64.
  EXPECT_THAT(src, ::testing::HasSubstr("\"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='\""));
  // Entries are sorted bytewise by path, and kFile indexes follow that order. The sizes are the
  // raw lengths: "abc" 3, "p{}" 3 and "<!doctype html>" 15.
  std::size_t js = src.find("{\"/assets/index-A.js\", kFile0, 3}");
  std::size_t css = src.find("{\"/assets/index-B.css\", kFile1, 3}");
  std::size_t page = src.find("{\"/index.html\", kFile2, 15}");
  ASSERT_NE(js, std::string::npos);
  ASSERT_NE(css, std::string::npos);
  ASSERT_NE(page, std::string::npos);
  EXPECT_LT(js, css);
  EXPECT_LT(css, page);
  // The tool must not leave its temporary output file behind.
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
}

TEST_F(EmbedAssetsTool, RefusesAnOutputWithoutThePageOrWithoutExactlyOneScript) {
  write("assets/index-A.js", "a");
  EXPECT_EQ(run(), 1);  // no page
  write("index.html", "<!doctype html>");
  write("assets/index-B.js", "b");
  EXPECT_EQ(run(), 1);  // two scripts
  fs::remove(dist / "assets/index-A.js");
  fs::remove(dist / "assets/index-B.js");
  EXPECT_EQ(run(), 1);  // no script
  // None of the refused runs may leave an output file behind.
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dist);
  EXPECT_EQ(run(), 1);  // no folder at all
}

}  // namespace
