// A throw-away network lab for tests: uniquely named network namespaces joined by
// veth pairs or bridges, with addresses of our own. Everything is created inside the
// lab's namespaces (never in the caller's), and the destructor kills what it started
// and deletes the namespaces. Namespaces left by a crashed run (their creator's pid is
// gone) are swept at the next construction.
//
// Needs root; tests call NetnsLab::available() and skip otherwise.
// Not thread-safe: build the lab on the test's thread, enter namespaces from any.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zantry::testing {

class NetnsLab {
 public:
  NetnsLab();
  NetnsLab(const NetnsLab&) = delete;
  NetnsLab& operator=(const NetnsLab&) = delete;
  ~NetnsLab();

  // True when running as root with `ip` available.
  static bool available();

  // An interface name no other running test uses: `stem` (two letters), this process's
  // id and a counter, at most 15 characters. Tests run side by side, and some clients
  // (dhcpcd) keep files outside the namespace keyed on the interface's name.
  static std::string unique_ifname(std::string_view stem);

  // Creates a namespace with loopback up; returns its full name.
  std::string add_namespace(const std::string& short_name);
  // A veth pair with one end in each namespace, both ends up.
  void add_veth(const std::string& ns_a, const std::string& if_a, const std::string& ns_b,
                const std::string& if_b);
  // A bridge inside `ns`, up.
  void add_bridge(const std::string& ns, const std::string& bridge);
  // Puts `ifname` of `ns` into `bridge` of the same namespace.
  void enslave(const std::string& ns, const std::string& ifname, const std::string& bridge);
  // `ip addr add CIDR dev IF` plus any extra words (e.g. "valid_lft", "30").
  void add_address(const std::string& ns, const std::string& ifname, const std::string& cidr,
                   const std::vector<std::string>& extra = {});

  // Runs `ip -n NS <args>`; throws std::runtime_error with its output on failure.
  void ip(const std::string& ns, const std::vector<std::string>& args);
  // Runs a program inside `ns` and waits; returns the exit code (-1 when signalled).
  // Output goes to `output` when given.
  int run(const std::string& ns, const std::vector<std::string>& argv, std::string* output = nullptr);
  // Starts a program inside `ns` in the background, its output appended to `log_path`
  // (or discarded); it is killed when the lab ends, or earlier by stop().
  pid_t spawn(const std::string& ns, const std::vector<std::string>& argv, const std::string& log_path = "");
  void stop(pid_t pid, int signal = 15);

  // A scratch folder that lives as long as the lab.
  const std::string& scratch_dir() const { return scratch_; }

  // Moves the calling thread into `ns` for the guard's life; sockets opened meanwhile
  // stay in that namespace.
  class Enter {
   public:
    explicit Enter(const std::string& ns);
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
    ~Enter();

   private:
    int original_ = -1;
  };

 private:
  std::string prefix_;
  std::optional<ScratchDir> scratch_dir_;  // removed after the namespaces and children
  std::string scratch_;
  std::vector<std::string> namespaces_;
  std::vector<pid_t> children_;
};

}  // namespace zantry::testing
