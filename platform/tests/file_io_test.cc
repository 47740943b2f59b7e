#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/scratch_dir.h"

namespace zantry::platform {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_{"zantry-file-io"};
  fs::path dir_ = scratch_.path();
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

// The rename is the last step that can fail: the new bytes were all written by then,
// and the temporary file holding them goes too.
TEST_F(FileIo, FailedRenameRemovesTheTemporaryFile) {
  auto target = dir_ / "a.json", temp = dir_ / "a.json.tmp";
  fs::create_directories(target / "inside");
  auto r = replace_file(target, temp, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EISDIR);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// Lowers the file-size limit for its lifetime: a write reaching it stops short and the
// next one fails with EFBIG, as on a disk that fills up. The limit's signal is ignored
// meanwhile, so the error comes back instead of ending the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action_);
    rlimit lowered = old_limit_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  struct sigaction old_action_ {};
};

// The bytes that fitted are in the temporary file when the write fails: it goes, and
// the target keeps its old contents.
TEST_F(FileIo, AWriteFailingPartWayRemovesTheTemporaryFile) {
  auto target = dir_ / "a.json", temp = dir_ / "a.json.tmp";
  ASSERT_TRUE(replace_file(target, temp, "old"));
  std::expected<void, std::error_code> r;
  {
    FileSizeLimit limit(4096);
    r = replace_file(target, temp, std::string(64 * 1024, 'x'));
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EFBIG);
  EXPECT_FALSE(fs::exists(temp)) << fs::file_size(temp) << " bytes left";
  EXPECT_EQ(read_whole_file(target).value(), "old");
}

int mode_of(const fs::path& p) { return static_cast<int>(fs::status(p).permissions()); }

// What the user set on a file outlives a save; a new file gets the umask's default.
TEST_F(FileIo, ReplaceKeepsTheTargetsPermissionBits) {
  const mode_t old_umask = ::umask(022);
  struct Case {
    std::optional<fs::perms> before;  // none: no target yet
    fs::perms after;
  };
  using P = fs::perms;
  const Case cases[] = {
      {P::owner_read | P::owner_write, P::owner_read | P::owner_write},
      {P::owner_read | P::owner_write | P::group_read, P::owner_read | P::owner_write | P::group_read},
      {P::owner_read, P::owner_read},
      {std::nullopt, P::owner_read | P::owner_write | P::group_read | P::others_read},
  };
  for (const auto& c : cases) {
    auto target = dir_ / "a.json", temp = dir_ / "a.json.tmp";
    fs::remove(target);
    if (c.before) {
      ASSERT_TRUE(replace_file(target, temp, "old"));
      fs::permissions(target, *c.before);
    }
    ASSERT_TRUE(replace_file(target, temp, "new"));
    EXPECT_EQ(read_whole_file(target).value(), "new");
    EXPECT_EQ(mode_of(target), static_cast<int>(c.after));
  }
  ::umask(old_umask);
}

TEST_F(FileIo, LinkDestinationFollowsEveryLink) {
  fs::create_directories(dir_ / "real");
  std::ofstream(dir_ / "real" / "p.json") << "{}";
  fs::create_symlink(dir_ / "real" / "p.json", dir_ / "absolute");
  fs::create_symlink("real/p.json", dir_ / "relative");
  fs::create_symlink("../relative", dir_ / "real" / "up");
  fs::create_symlink(dir_ / "real" / "up", dir_ / "chain");
  fs::create_symlink("real/none.json", dir_ / "dangling");
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  struct Case {
    const char* path;
    std::optional<fs::path> destination;  // none: ELOOP
  };
  const Case cases[] = {
      {"real/p.json", dir_ / "real" / "p.json"},
      {"missing.json", dir_ / "missing.json"},
      {"absolute", dir_ / "real" / "p.json"},
      {"relative", dir_ / "real" / "p.json"},
      {"chain", dir_ / "real" / "p.json"},
      {"dangling", dir_ / "real" / "none.json"},
      {"loop-a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = link_destination(dir_ / c.path);
    if (!c.destination) {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().value(), ELOOP) << c.path;
      continue;
    }
    ASSERT_TRUE(got) << c.path << ": " << got.error().message();
    EXPECT_EQ(got->lexically_normal(), *c.destination) << c.path << " gave " << *got;
  }
  // Forty links in a row are followed; the kernel refuses one more, and so does this.
  fs::path last = dir_ / "real" / "p.json";
  for (int i = 1; i <= 41; ++i) {
    fs::path link = dir_ / ("l" + std::to_string(i));
    fs::create_symlink(last, link);
    last = link;
    if (i == 40) {
      EXPECT_EQ(link_destination(link).value(), dir_ / "real" / "p.json");
    }
  }
  EXPECT_EQ(link_destination(last).error().value(), ELOOP);
}

}  // namespace
}  // namespace zantry::platform
