#include "tests/support/full_file_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace zantry::testing {

std::string in_full_file_system(const std::filesystem::path& at, const char* size,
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
  lowered.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_limit_);
  ::sigaction(SIGXFSZ, &old_action_, nullptr);
}

}  // namespace zantry::testing
