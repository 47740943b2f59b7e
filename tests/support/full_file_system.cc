/*
 * Carries out the full-disk helpers: a forked child gets its own mount namespace and a small tmpfs
 * on `at` before the body runs, and the file-size limit is lowered, then restored together with
 * the handling of its signal.
 */
#include "tests/support/full_file_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "tests/support/in_child.h"

namespace zantry::testing {

std::string in_full_file_system(const std::filesystem::path& at, const char* size,
                                const std::function<std::string()>& body) {
  return in_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return fmt::format("unshare: {}", std::strerror(errno));
    // Marking every mount private first keeps the tmpfs mounted next from spreading back into the
    // parent's namespace through shared propagation.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return fmt::format("making mounts private: {}", std::strerror(errno));
    }
    if (::mount("zantry-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                fmt::format("size={},mode=0700", size).c_str()) != 0) {
      return fmt::format("mounting tmpfs: {}", std::strerror(errno));
    }
    return body();
  });
}

std::uint64_t free_blocks(const std::filesystem::path& at) {
  struct statvfs st {};
  return ::statvfs(at.c_str(), &st) == 0 ? st.f_bfree : 0;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &old_limit_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action_);
  rlimit lowered = old_limit_;
  // Only the soft limit is lowered and the hard limit stays, so the destructor may raise it back
  // without privilege.
  lowered.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_limit_);
  ::sigaction(SIGXFSZ, &old_action_, nullptr);
}

}  // namespace zantry::testing
