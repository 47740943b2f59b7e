#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace zantry::platform {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zantry-file-io-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileIo, ReplaceCreatesAndOverwrites) {
  auto target = dir_ / "a.json", temp = dir_ / "a.json.tmp";
  EXPECT_EQ(file_metadata_error(target).value(), ENOENT);
  ASSERT_TRUE(replace_file(target, temp, "first"));
  ASSERT_TRUE(replace_file(target, temp, std::string("se\0cond", 7)));
  EXPECT_EQ(read_whole_file(target).value(), std::string("se\0cond", 7));
  EXPECT_FALSE(file_metadata_error(target));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(FileIo, FailedTempWriteKeepsTarget) {
  auto target = dir_ / "a.json", temp = dir_ / "a.json.tmp";
  ASSERT_TRUE(replace_file(target, temp, "old"));
  fs::create_directory(temp);
  auto r = replace_file(target, temp, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EISDIR);
  EXPECT_EQ(read_whole_file(target).value(), "old");
  EXPECT_EQ(read_whole_file(dir_ / "missing").error().value(), ENOENT);
}

}  // namespace
}  // namespace zantry::platform
