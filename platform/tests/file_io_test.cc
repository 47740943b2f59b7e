#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/file_io_internal.h"

#include "tests/support/full_file_system.h"
#include "tests/support/scratch_dir.h"

namespace zantry::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;

class FileIo : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_{"zantry-file-io"};
  fs::path dir_ = scratch_.path();
};

// The names in a folder, sorted: what a replace left beside its target.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileIo, ReplaceCreatesAndOverwrites) {
  auto target = dir_ / "a.json";
  EXPECT_EQ(file_metadata_error(target).value(), ENOENT);
  ASSERT_TRUE(replace_file(target, "first"));
  ASSERT_TRUE(replace_file(target, std::string("se\0cond", 7)));
  EXPECT_EQ(read_whole_file(target).value(), std::string("se\0cond", 7));
  EXPECT_FALSE(file_metadata_error(target));
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"a.json"});
  EXPECT_EQ(read_whole_file(dir_ / "missing").error().value(), ENOENT);
}

// Whatever already sits at a temporary name is someone else's: a file, a link to another
// of the user's files (or to a file not there yet), a pipe, a device, a folder. None is
// followed, written or replaced; the replace takes the next name. The device is
// /dev/null's (only root may make one).
TEST_F(FileIo, NothingAtATemporaryNameIsFollowedWrittenOrReplaced) {
  const fs::path target = dir_ / "a.json", other = dir_ / "other.txt";
  ASSERT_TRUE(replace_file(target, "old"));
  std::ofstream(other) << "the user's";
  struct Planted {
    const char* name;
    std::function<bool(const fs::path&)> make;
  };
  const Planted planted[] = {
      {"file", [](const fs::path& p) { return static_cast<bool>(std::ofstream(p) << "theirs"); }},
      {"link", [&](const fs::path& p) { return (fs::create_symlink(other, p), true); }},
      {"dangling link", [&](const fs::path& p) { return (fs::create_symlink(dir_ / "made.txt", p), true); }},
      {"pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
      {"folder", [](const fs::path& p) { return fs::create_directory(p); }},
  };
  std::vector<fs::path> names;
  for (const auto& p : planted) {
    fs::path at = dir_ / (std::string("a.json.") + p.name + ".tmp");
    if (p.make(at)) names.push_back(at);
  }
  auto before = names_in(dir_);
  std::size_t next = 0;
  auto r = replace_file_named(target, "new",
                              [&] { return next < names.size() ? names[next++] : dir_ / "a.json.free.tmp"; });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(next, names.size()) << "a taken name was used";
  EXPECT_EQ(read_whole_file(target).value(), "new");
  EXPECT_EQ(names_in(dir_), before);
  EXPECT_EQ(read_whole_file(dir_ / "a.json.file.tmp").value(), "theirs");
  EXPECT_EQ(read_whole_file(other).value(), "the user's");
  EXPECT_TRUE(fs::is_symlink(dir_ / "a.json.link.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "made.txt"));
  EXPECT_EQ(fs::symlink_status(dir_ / "a.json.pipe.tmp").type(), fs::file_type::fifo);
  if (fs::exists(fs::symlink_status(dir_ / "a.json.device.tmp"))) {
    EXPECT_EQ(fs::symlink_status(dir_ / "a.json.device.tmp").type(), fs::file_type::character);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "a.json.folder.tmp"));

  // Only taken names: the replace gives up, and the target keeps its contents.
  r = replace_file_named(target, "newer", [&] { return names.front(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EEXIST);
  EXPECT_EQ(read_whole_file(target).value(), "new");
  EXPECT_EQ(read_whole_file(dir_ / "a.json.file.tmp").value(), "theirs");
  EXPECT_EQ(names_in(dir_), before);
}

// The rename is the last step that can fail: the new bytes were all written by then,
// and the temporary file holding them goes too.
TEST_F(FileIo, FailedRenameRemovesTheTemporaryFile) {
  auto target = dir_ / "a.json";
  fs::create_directories(target / "inside");
  auto r = replace_file(target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EISDIR);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"a.json"});
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// The bytes that fitted are in the temporary file when the write fails: it goes, and
// the target keeps its old contents.
TEST_F(FileIo, AWriteFailingPartWayRemovesTheTemporaryFile) {
  auto target = dir_ / "a.json";
  ASSERT_TRUE(replace_file(target, "old"));
  std::expected<void, std::error_code> r;
  {
    FileSizeLimit limit(4096);
    r = replace_file(target, std::string(64 * 1024, 'x'));
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EFBIG);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"a.json"});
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
    auto target = dir_ / "a.json";
    fs::remove(target);
    if (c.before) {
      ASSERT_TRUE(replace_file(target, "old"));
      fs::permissions(target, *c.before);
    }
    ASSERT_TRUE(replace_file(target, "new"));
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

// A save replaces the file a path names. When that is something else (a pipe, a device,
// a socket, a folder), at the path or at the end of its links, there is no file to
// replace: the save must not put a file in its place. The device is /dev/null's (only
// root may make one).
TEST_F(FileIo, LinkDestinationRefusesAnEndThatIsNoRegularFile) {
  struct Node {
    const char* name;
    std::function<bool(const fs::path&)> make;
  };
  const Node nodes[] = {
      {"pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
      {"socket", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFSOCK | 0600, 0) == 0; }},
      {"folder", [](const fs::path& p) { return fs::create_directory(p); }},
  };
  int made = 0;
  for (const auto& node : nodes) {
    const fs::path at = dir_ / node.name;
    if (!node.make(at)) continue;
    ++made;
    const fs::path link = dir_ / (std::string("link-to-") + node.name);
    fs::create_symlink(node.name, link);
    for (const fs::path& path : {at, link}) {
      auto got = link_destination(path);
      ASSERT_FALSE(got) << path << " gave " << *got;
      EXPECT_EQ(got.error(), not_regular_file_error()) << path << ": " << got.error().message();
    }
  }
  EXPECT_GE(made, 3);
  if (made < 4) GTEST_SKIP() << "the device row needs root";
}

}  // namespace
}  // namespace zantry::platform
