/*
 * Runs the whole program in a two-namespace lab for end-to-end tests. The constructor joins the PC
 * and device namespaces with a veth, makes scratch XDG folders, installs a script as the default
 * http and https handler, and starts Xvfb one at a time per machine until its display number
 * appears. start_app calls start_driver, which spawns WebKitWebDriver inside the PC namespace and
 * moves this thread there with enter_pc before any driver request; a session then starts the
 * program, and start_app waits until X reports its window viewable. Later calls read what the
 * handler recorded, photograph the page or find the program's pid through /proc.
 */
#include "tests/app/app_lab.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include "platform/unique_fd.h"
#include "tests/support/test_helpers.h"

namespace zantry::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDriverPort = 4444;

// Makes the parent folders, replaces any earlier contents and then sets the mode, which is owner
// read and write unless a caller asks for more.
void write_file(const fs::path& path, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// The desktop entry and the default-application list that make the recorder the
// handler of web addresses for a program with these XDG folders.
void install_fake_url_handler(const fs::path& scratch) {
  fs::path recorder = scratch / "bin" / "record-url";
  // The recorder appends its first argument, one line each, to opened.txt; owner_all makes the
  // script executable.
  write_file(recorder,
             fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{}'\n", (scratch / "opened.txt").string()),
             fs::perms::owner_all);
  write_file(scratch / "data" / "applications" / "zantry-test-opener.desktop",
             fmt::format("[Desktop Entry]\nType=Application\nName=Test URL recorder\nExec={} %u\n"
                         "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n",
                         recorder.string()));
  write_file(scratch / "config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/http=zantry-test-opener.desktop\n"
             "x-scheme-handler/https=zantry-test-opener.desktop\n");
}

// The command name in /proc/PID/stat is in parentheses and may hold spaces or ')', so parsing
// starts after the last ')'. For "123 (a b) S 45 …" that ')' is at index 8, the rest from index 10
// is "S 45 …", giving state S and parent 45. A stat line with no ')' gives 0.
pid_t parent_of(pid_t pid) {
  std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

}  // namespace

bool AppLab::available() {
  return NetnsLab::available() && ::access("/usr/bin/Xvfb", X_OK) == 0 &&
         ::access("/usr/bin/WebKitWebDriver", X_OK) == 0;
}

AppLab::AppLab() {
  pc_ = lab_.add_namespace("pc");
  device_ = lab_.add_namespace("dev");
  lab_.add_veth(pc_, "pc0", device_, "dev0");
  lab_.add_address(pc_, "pc0", "192.168.99.1/24");

  fs::path scratch = lab_.scratch_dir();
  for (const char* dir : {"cache", "data", "config", "runtime"}) fs::create_directories(scratch / dir);
  // The runtime folder gets mode 0700, as the XDG base directory rules require for it.
  fs::permissions(scratch / "runtime", fs::perms::owner_all);
  install_fake_url_handler(scratch);

  // Xvfb picks a free display and writes its number on the first line of its output.
  fs::path log = scratch / "xvfb.log";
  // In a namespace of its own every Xvfb finds display 0 free, and they all compile their
  // keymap into one file named for it: two starting at once can break each other's
  // keyboard. So they start one at a time on this machine, until the display is up.
  platform::UniqueFd start_lock(::open("/tmp/zantry-xvfb-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The lock lasts until start_lock closes when the constructor returns or throws; if the lock
  // file cannot be opened, Xvfb starts without it.
  if (start_lock) ::flock(start_lock.get(), LOCK_EX);
  // -noreset: a program that ends (a test that starts it again) leaves the display as it was.
  lab_.spawn(pc_, {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
             log);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each pass rereads the whole log and takes a line made only of digits as the display number, so
  // "0" becomes ":0"; after 30 seconds the log goes into the exception.
  while (display_.empty()) {
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display_ = ":" + line;
    }
    if (!display_.empty()) break;
    if (std::chrono::steady_clock::now() > until)
      throw std::runtime_error("Xvfb did not start: " + read_file(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

AppLab::~AppLab() {
  // The driver is destroyed while this thread is still in the PC namespace, and only then does the
  // thread leave it; the lab itself ends after both.
  driver_.reset();
  inside_.reset();
}

std::vector<std::string> AppLab::app_environment() const {
  fs::path scratch = lab_.scratch_dir();
  return {"DISPLAY=" + display_,
          "XDG_CACHE_HOME=" + (scratch / "cache").string(),
          "XDG_DATA_HOME=" + (scratch / "data").string(),
          "XDG_CONFIG_HOME=" + (scratch / "config").string(),
          "XDG_RUNTIME_DIR=" + (scratch / "runtime").string(),
          "NO_AT_BRIDGE=1"};
}

void AppLab::enter_pc() {
  if (!inside_) inside_ = std::make_unique<NetnsLab::Enter>(pc_);
}

WebDriver& AppLab::start_driver(const std::vector<std::string>& extra_environment) {
  // The variables go through env, so only the driver and the program it starts get them, not the
  // lab process.
  std::vector<std::string> argv{"env"};
  for (const auto& v : app_environment()) argv.push_back(v);
  for (const auto& v : extra_environment) argv.push_back(v);
  argv.push_back("WebKitWebDriver");
  argv.push_back(fmt::format("--port={}", kDriverPort));
  driver_pid_ = lab_.spawn(pc_, argv, (fs::path(lab_.scratch_dir()) / "driver.log").string());
  enter_pc();
  driver_ = std::make_unique<WebDriver>(fmt::format("http://127.0.0.1:{}", kDriverPort));
  driver_->wait_ready(std::chrono::seconds(30));
  return *driver_;
}

WebDriver& AppLab::start_app(const std::string& zantry, const std::vector<std::string>& extra_args) {
  start_driver();
  // --automation always comes first, and extra_args follow it in order.
  nlohmann::json args = nlohmann::json::array({"--automation"});
  for (const auto& a : extra_args) args.push_back(a);
  driver_->start_session({{"webkitgtk:browserOptions", {{"binary", zantry}, {"args", args}}}});
  if (wait_viewable_window(std::chrono::seconds(60)).empty())
    throw std::runtime_error("the program's window was not shown within 60 s");
  return *driver_;
}

std::string AppLab::viewable_window() {
  std::string tree;
  lab_.run(pc_, {"env", "DISPLAY=" + display_, "xwininfo", "-root", "-tree"}, &tree);
  // Matches the id of each window in the tree whose title is exactly "Zantry".
  static const std::regex titled(R"((0x[0-9a-f]+) "Zantry": )");
  for (std::sregex_iterator it(tree.begin(), tree.end(), titled), end; it != end; ++it) {
    std::string id = (*it)[1].str();
    std::string info;
    lab_.run(pc_, {"env", "DISPLAY=" + display_, "xwininfo", "-id", id}, &info);
    // The first window X reports as viewable wins; a mapped child of a window that is not mapped
    // does not count.
    if (info.find("Map State: IsViewable") != std::string::npos) return id;
  }
  return {};
}

std::string AppLab::wait_viewable_window(std::chrono::milliseconds timeout) {
  std::string id;
  // The lambda keeps the last result in id, so after a timeout this returns empty; it polls every
  // 100 ms.
  eventually([&] { return !(id = viewable_window()).empty(); }, timeout, std::chrono::milliseconds(100));
  return id;
}

pid_t AppLab::start_dhcp_client(const std::string& hostname) {
  fs::path scratch = lab_.scratch_dir();
  // The client runs in the device namespace on dev0, with its output in udhcpc.log in the scratch
  // folder.
  return lab_.spawn(
      device_,
      {"env", "ZANTRY_CLIENT_LOG=" + (scratch / "udhcpc-events.log").string(), "udhcpc", "-f", "-i", "dev0",
       "-s", ZANTRY_UDHCPC_SCRIPT, "-T", "2", "-t", "3", "-A", "2", "-x", "hostname:" + hostname},
      (scratch / "udhcpc.log").string());
}

std::vector<std::string> AppLab::opened_urls() const {
  std::vector<std::string> urls;
  std::istringstream lines(read_file(fs::path(lab_.scratch_dir()) / "opened.txt"));
  for (std::string line; std::getline(lines, line);) {
    // Empty lines are skipped, so a trailing newline adds no entry.
    if (!line.empty()) urls.push_back(line);
  }
  return urls;
}

std::vector<std::string> AppLab::wait_opened(std::size_t count, std::chrono::milliseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto urls = opened_urls();
    // At least one read is made even with a zero timeout; after the timeout the list may hold
    // fewer than count entries, so callers must check its size.
    if (urls.size() >= count || std::chrono::steady_clock::now() > until) return urls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void AppLab::screenshot(const std::string& path) {
  if (!driver_ || !driver_->has_session()) throw std::runtime_error("no session to photograph");
  std::string png = driver_->screenshot();
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << png;
}

std::vector<pid_t> AppLab::process_tree(pid_t root) {
  // tree grows while the outer loop runs, so each added pid's children are found in turn, breadth
  // first. With root 10 whose children are 11 and 12, and 13 a child of 11, the result is 10, 11,
  // 12, 13. Processes are read once, so one started later is not seen.
  std::vector<pid_t> tree{root};
  std::vector<std::pair<pid_t, pid_t>> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    pid_t pid = std::stoi(name);
    all.emplace_back(pid, parent_of(pid));
  }
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : all) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

pid_t AppLab::app_pid() const {
  // Zero means start_driver has not run yet.
  if (driver_pid_ == 0) return 0;
  for (pid_t pid : process_tree(driver_pid_)) {
    // The first descendant of the driver, nearest generation first, whose command name starts with
    // "zantry" is taken.
    if (pid != driver_pid_ && read_file(fmt::format("/proc/{}/comm", pid)).starts_with("zantry")) return pid;
  }
  return 0;
}

}  // namespace zantry::testing
