// Child processes without a shell: an absolute program path, an argument vector,
// standard input from /dev/null, standard output and standard error captured whole.
//
// Thread-safe; each call blocks until the child has exited. Components take a
// ProcessRunner& so tests can script the child's answers.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zantry::platform {

struct ProcessResult {
  std::optional<int> exit_code;  // absent when the child ended by a signal
  int signal = 0;                // the ending signal, or 0
  std::string stdout_bytes;
  std::string stderr_bytes;

  bool exited_ok() const { return exit_code == 0; }
};

// Runs `program` (an absolute path; never searched, never through a shell) with `args`
// (not including argv[0], which is the program path). An error is the text of why the
// child could not be started or its output not collected, e.g.
// "No such file or directory (os error 2)".
[[nodiscard]] std::expected<ProcessResult, std::string> run_process(const std::string& program,
                                                                    std::span<const std::string> args);

// The absolute path of a system program found in /usr/sbin, /usr/bin, /sbin or /bin
// (in that order), never the current folder or $PATH. A name with a "/" is refused.
std::optional<std::string> find_system_program(std::string_view name);

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // `program` is a bare system program name or an absolute path.
  [[nodiscard]] virtual std::expected<ProcessResult, std::string> run(std::string_view program,
                                                                      std::span<const std::string> args) = 0;
};

// The real runner: bare names are found with find_system_program.
class SystemProcessRunner final : public ProcessRunner {
 public:
  [[nodiscard]] std::expected<ProcessResult, std::string> run(std::string_view program,
                                                              std::span<const std::string> args) override;
};

}  // namespace zantry::platform
