/*
 * Does all of its work through iproute2's ip. The helpers pass -n, so each link and address is
 * made inside a lab namespace, and run and spawn go through ip netns exec. The constructor first
 * sweeps namespaces whose creator is dead, then takes a prefix of the pid and a per-process
 * counter. add_namespace records every namespace and spawn records every child, so the destructor
 * can kill the children, then any process left in each namespace, and then delete the namespace.
 * Enter moves one thread into a namespace and moves it back.
 */
#include "tests/netns/netns_lab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "platform/process.h"

namespace zantry::testing {
namespace {

// Counts the labs made in this process, so two labs in one process get distinct prefixes, for
// example zt4321-0 and zt4321-1.
std::atomic<int> g_lab_counter{0};

const std::string& ip_path() {
  // Looked up once per process. A fixed fallback path lets cleanup still try when the lookup
  // fails.
  static const std::string path = platform::find_system_program("ip").value_or("/usr/sbin/ip");
  return path;
}

std::string run_ip(const std::vector<std::string>& args) {
  auto r = platform::run_process(ip_path(), args);
  // An error here means ip could not be run at all. A nonzero exit instead throws with the whole
  // command line and both outputs.
  if (!r) throw std::runtime_error("ip: " + r.error());
  if (r->exit_code != 0) {
    std::string cmd = "ip";
    for (const auto& a : args) cmd += " " + a;
    throw std::runtime_error(fmt::format("{} failed: {}{}", cmd, r->stdout_bytes, r->stderr_bytes));
  }
  return r->stdout_bytes;
}

// Deletes namespaces named zt<pid>-... whose creating process no longer exists.
void sweep_stale() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    std::string name = entry.path().filename();
    // Only names of the form zt<pid>-... are considered. For "zt4321-0-a", the digits between "zt"
    // and the first dash give pid 4321.
    if (name.rfind("zt", 0) != 0) continue;
    auto dash = name.find('-');
    if (dash == std::string::npos) continue;
    pid_t pid = 0;
    try {
      pid = std::stoi(name.substr(2, dash - 2));
    } catch (...) {
      continue;
    }
    // kill with signal 0 only probes. The namespace is deleted only on ESRCH (no such process), so
    // namespaces of live labs, including other tests running now, stay. A failed delete is
    // ignored.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
      std::vector<std::string> args{"netns", "delete", name};
      (void)platform::run_process(ip_path(), args);
    }
  }
}

void kill_namespace_processes(const std::string& ns) {
  std::vector<std::string> args{"netns", "pids", ns};
  auto r = platform::run_process(ip_path(), args);
  if (!r) return;
  std::size_t pos = 0;
  const std::string& out = r->stdout_bytes;
  while (pos < out.size()) {
    auto nl = out.find('\n', pos);
    std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? out.size() : nl + 1;
    // ip netns pids prints one pid per line. Each one is killed so that nothing started in the
    // namespace outlives it.
    if (!line.empty()) ::kill(std::stoi(line), SIGKILL);
  }
}

}  // namespace

std::string NetnsLab::unique_ifname(std::string_view stem) {
  static std::atomic<int> n{0};
  // With stem "zd", pid 4321 and counter 7, the name is "zd4321x7". Taking the pid modulo 1000000
  // caps its part at six digits.
  return fmt::format("{}{}x{}", stem, ::getpid() % 1000000, n++);
}

bool NetnsLab::available() { return ::geteuid() == 0 && platform::find_system_program("ip").has_value(); }

NetnsLab::NetnsLab() {
  // The constructor throws; tests are expected to check available() first and skip.
  if (!available()) throw std::runtime_error("the network lab needs root and iproute2");
  // The sweep runs first, so namespaces left by crashed runs are gone before this lab makes its
  // own.
  sweep_stale();
  prefix_ = fmt::format("zt{}-{}", ::getpid(), g_lab_counter.fetch_add(1));
  // The path is kept as a string so that scratch_dir() can return a reference to it.
  scratch_ = scratch_dir_.emplace("zantry-lab", "/tmp").path().string();
}

NetnsLab::~NetnsLab() {
  // Children are killed and reaped first, so no zombies remain, and only then are the namespaces
  // emptied and deleted.
  for (pid_t pid : children_) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  for (const auto& ns : namespaces_) {
    // This catches processes inside the namespace that children_ never recorded, such as ones
    // run() started.
    kill_namespace_processes(ns);
    std::vector<std::string> args{"netns", "delete", ns};
    (void)platform::run_process(ip_path(), args);
  }
}

std::string NetnsLab::add_namespace(const std::string& short_name) {
  std::string name = prefix_ + "-" + short_name;
  run_ip({"netns", "add", name});
  // The name is recorded once the add succeeds and before bringing lo up, so a failure after this
  // point still leaves the namespace to the destructor.
  namespaces_.push_back(name);
  run_ip({"-n", name, "link", "set", "lo", "up"});
  return name;
}

void NetnsLab::add_veth(const std::string& ns_a, const std::string& if_a, const std::string& ns_b,
                        const std::string& if_b) {
  // Created inside ns_a, so the pair never appears in the caller's namespace.
  run_ip({"-n", ns_a, "link", "add", if_a, "type", "veth", "peer", "name", if_b, "netns", ns_b});
  run_ip({"-n", ns_a, "link", "set", if_a, "up"});
  // The peer end is set up from ns_b, where the add placed it.
  run_ip({"-n", ns_b, "link", "set", if_b, "up"});
}

void NetnsLab::add_bridge(const std::string& ns, const std::string& bridge) {
  run_ip({"-n", ns, "link", "add", bridge, "type", "bridge"});
  run_ip({"-n", ns, "link", "set", bridge, "up"});
}

void NetnsLab::enslave(const std::string& ns, const std::string& ifname, const std::string& bridge) {
  run_ip({"-n", ns, "link", "set", ifname, "master", bridge});
}

void NetnsLab::add_address(const std::string& ns, const std::string& ifname, const std::string& cidr,
                           const std::vector<std::string>& extra) {
  std::vector<std::string> args{"-n", ns, "addr", "add", cidr, "dev", ifname};
  args.insert(args.end(), extra.begin(), extra.end());
  run_ip(args);
}

void NetnsLab::ip(const std::string& ns, const std::vector<std::string>& args) {
  std::vector<std::string> full{"-n", ns};
  full.insert(full.end(), args.begin(), args.end());
  run_ip(full);
}

int NetnsLab::run(const std::string& ns, const std::vector<std::string>& argv, std::string* output) {
  std::vector<std::string> args{"netns", "exec", ns};
  args.insert(args.end(), argv.begin(), argv.end());
  auto r = platform::run_process(ip_path(), args);
  if (!r) throw std::runtime_error("ip netns exec: " + r.error());
  // stdout comes first, then stderr; the two are not interleaved.
  if (output) *output = r->stdout_bytes + r->stderr_bytes;
  // With no exit code, for example when the program was killed by a signal, the result is -1.
  return r->exit_code.value_or(-1);
}

pid_t NetnsLab::spawn(const std::string& ns, const std::vector<std::string>& argv,
                      const std::string& log_path) {
  // The whole argument list is built before fork, and cargv points into it, so the child only
  // calls open, dup2 and execv. execv needs a path, so ip's path comes first.
  std::vector<std::string> args{ip_path(), "netns", "exec", ns};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::string log = log_path.empty() ? "/dev/null" : log_path;
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    int in = ::open("/dev/null", O_RDONLY);
    // The log is opened in append mode, so several programs can share one log and a restart adds
    // to it instead of truncating.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  // Recorded so that the destructor kills and reaps the child if stop() never does.
  children_.push_back(pid);
  return pid;
}

void NetnsLab::stop(pid_t pid, int signal) {
  ::kill(pid, signal);
  // The loop polls 50 times, 20 ms apart, giving about one second for the signal to work before
  // SIGKILL.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      // Removed after reaping, so the destructor never signals a pid that has already been reaped.
      std::erase(children_, pid);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::erase(children_, pid);
}

NetnsLab::Enter::Enter(const std::string& ns) {
  // Uses thread-self, not self, because setns moves only the calling thread, and that thread's own
  // namespace is what the destructor must restore.
  original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open or setns throws, so an Enter that exists always has its thread in the target
  // namespace.
  if (original_ < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
    if (target >= 0) ::close(target);
    throw std::runtime_error("cannot enter network namespace " + ns);
  }
  ::close(target);
}

NetnsLab::Enter::~Enter() {
  // The thread goes back only when its original namespace was opened.
  if (original_ >= 0) {
    ::setns(original_, CLONE_NEWNET);
    ::close(original_);
  }
}

}  // namespace zantry::testing
