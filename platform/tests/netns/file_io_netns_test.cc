// File replacing on a file system that fills up.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "tests/support/full_file_system.h"
#include "tests/support/scratch_dir.h"

namespace zantry::platform {
namespace {

namespace fs = std::filesystem;
using testing::free_blocks;
using testing::in_full_file_system;

// A disk that fills up in the middle of the write: the error comes back, the old file
// is whole, and the half-written copy does not keep the space.
TEST(FileIoFullDisk, AWriteFailingPartWayLeavesTheTargetAndNoTemporaryFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::ScratchDir scratch("zantry-full-disk");
  const fs::path at = scratch / "full";
  fs::create_directory(at);
  const std::string why = in_full_file_system(at, "64k", [&]() -> std::string {
    const fs::path target = at / "profiles.json";
    if (auto r = replace_file(target, "old"); !r) return "first save: " + r.error().message();
    const std::uint64_t before = free_blocks(at);
    auto r = replace_file(target, std::string(1024 * 1024, 'x'));
    if (r) return "a 1 MiB save fitted in 64 KiB";
    if (r.error().value() != ENOSPC) return "failed with " + r.error().message() + ", not ENOSPC";
    for (const auto& entry : fs::directory_iterator(at)) {
      if (entry.path() != target) return fmt::format("{} is left", entry.path().string());
    }
    if (free_blocks(at) != before)
      return fmt::format("{} free blocks before, {} after", before, free_blocks(at));
    auto kept = read_whole_file(target);
    if (!kept || *kept != "old") return "the target changed";
    return "";
  });
  EXPECT_EQ(why, "");
  EXPECT_TRUE(fs::is_empty(at)) << "the tmpfs was seen outside the child";
}

}  // namespace
}  // namespace zantry::platform
