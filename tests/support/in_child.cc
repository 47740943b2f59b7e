/*
 * Forks a child that runs the body and writes any complaint into a pipe, while the parent reads
 * that pipe to its end and then reaps the child.
 */
#include "tests/support/in_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zantry::testing {

std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    const std::string why = body();
    if (!why.empty()) (void)!::write(fds[1], why.data(), why.size());
    ::_exit(why.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  std::string why;
  char buffer[512];
  // Reading to end of file before waitpid lets the child finish a complaint larger than the pipe
  // can hold.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    why.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) why = "the child did not finish";
  return why;
}

}  // namespace zantry::testing
