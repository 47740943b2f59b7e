/*
 * Runs an external program and collects its stdout, stderr and how it ended. run_process spawns
 * the child with stdin on /dev/null and stdout and stderr on close-on-exec pipes, then drops the
 * parent's write ends, drains both read ends together and finally reaps the child.
 * SystemProcessRunner::run first resolves a bare name through find_system_program.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/os_error.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace zantry::platform {
namespace {

struct Pipe {
  UniqueFd read, write;
};

std::expected<void, std::string> make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error_text());
  p.read = UniqueFd(fds[0]);
  p.write = UniqueFd(fds[1]);
  return {};
}

// Reads both pipes until both reach end of file, so neither child stream can fill
// up and block the child while we wait on the other.
std::expected<void, std::string> drain(UniqueFd& out_fd, UniqueFd& err_fd, std::string& out,
                                       std::string& err) {
  std::array<pollfd, 2> fds{{{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  char buf[16384];
  int open = 2;
  while (open > 0) {
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A retired stream gets fd -1, which poll skips, so its revents then stay zero.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file or a hard error retires a stream, while EINTR and EAGAIN leave it polled.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return {};
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const std::string& program,
                                                      std::span<const std::string> args) {
  // posix_spawn does not search PATH, so "ls" or "bin/ls" fail here with ENOENT.
  if (program.empty() || program.front() != '/') return std::unexpected(os_error_text(ENOENT));

  Pipe out, err;
  if (auto r = make_pipe(out); !r) return std::unexpected(r.error());
  if (auto r = make_pipe(err); !r) return std::unexpected(r.error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 gives the child standard descriptors without close-on-exec, while the original pipe
  // descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(os_error_text(rc));

  // Read end of file comes only once every write end is closed, so without this drain would never
  // return.
  out.write.reset();
  err.write.reset();
  ProcessResult result;
  auto drained = drain(out.read, err.read, result.stdout_bytes, result.stderr_bytes);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
  // A drain failure is reported only after the child is reaped, so no zombie is left behind.
  if (!drained) return std::unexpected(drained.error());
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::optional<std::string> find_system_program(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  // The first regular executable file wins in this order, so for "ip" /usr/sbin/ip is chosen over
  // /bin/ip when both exist.
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    std::string path = std::string(dir) + "/" + std::string(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return std::nullopt;
}

std::expected<ProcessResult, std::string> SystemProcessRunner::run(std::string_view program,
                                                                   std::span<const std::string> args) {
  if (!program.empty() && program.front() == '/') return run_process(std::string(program), args);
  auto path = find_system_program(program);
  if (!path) return std::unexpected(os_error_text(ENOENT));
  return run_process(*path, args);
}

}  // namespace zantry::platform
