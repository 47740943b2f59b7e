// File replacing on a file system that fills up: a small tmpfs mounted in a mount
// namespace of a child process, so the mount is gone with the child and never seen
// outside it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "tests/support/scratch_dir.h"

namespace zantry::platform {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child with a private mount namespace and a tmpfs of `size` mounted
// on `at`; the child's answer: empty when all went as it should, else what did not.
std::string in_full_file_system(const fs::path& at, const char* size,
                                const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string why;
    if (::unshare(CLONE_NEWNS) != 0) {
      why = fmt::format("unshare: {}", std::strerror(errno));
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why = fmt::format("making mounts private: {}", std::strerror(errno));
    } else if (::mount("zantry-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       fmt::format("size={},mode=0700", size).c_str()) != 0) {
      why = fmt::format("mounting tmpfs: {}", std::strerror(errno));
    } else {
      why = body();
    }
    if (!why.empty()) (void)!::write(pipe_fds[1], why.data(), why.size());
    ::_exit(why.empty() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string why;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    why.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) why = "the child did not finish";
  return why;
}

std::uint64_t free_blocks(const fs::path& at) {
  struct statvfs st {};
  return ::statvfs(at.c_str(), &st) == 0 ? st.f_bfree : 0;
}

// A disk that fills up in the middle of the write: the error comes back, the old file
// is whole, and the half-written copy does not keep the space.
TEST(FileIoFullDisk, AWriteFailingPartWayLeavesTheTargetAndNoTemporaryFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::ScratchDir scratch("zantry-full-disk");
  const fs::path at = scratch / "full";
  fs::create_directory(at);
  const std::string why = in_full_file_system(at, "64k", [&]() -> std::string {
    const fs::path target = at / "profiles.json", temp = at / "profiles.json.tmp";
    if (auto r = replace_file(target, temp, "old"); !r) return "first save: " + r.error().message();
    const std::uint64_t before = free_blocks(at);
    auto r = replace_file(target, temp, std::string(1024 * 1024, 'x'));
    if (r) return "a 1 MiB save fitted in 64 KiB";
    if (r.error().value() != ENOSPC) return "failed with " + r.error().message() + ", not ENOSPC";
    if (fs::exists(temp)) return fmt::format("{} is left, {} bytes", temp.string(), fs::file_size(temp));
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
