// Drives one run of the program for scripts/run when there is no display, in an AppLab
// of its own (the PC and a device cabled at pc0, Xvfb and WebKitWebDriver in the PC's
// namespace): a DHCP client on the device, `zantry` started through the driver, the
// cable chosen, Start pressed; once the device's lease shows in the Devices table, the
// page's picture is saved.
//
//   zantry_demo_drive --zantry PATH --screenshot PNG [--timeout SECONDS]
// Exit status 0 once the lease is shown and the picture saved; 1 with the reason (and the
// program's last output) on standard error otherwise; 2 when the lab cannot be made here.
// Ctrl-C ends the lab's processes, and the lab is removed on the way out.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tests/app/app_lab.h"
#include "tests/support/test_helpers.h"

namespace {

using namespace std::chrono_literals;
using zantry::testing::AppLab;
using zantry::testing::WebDriver;
using zantry::testing::WebDriverError;

// How long a step of the drive may take to become possible: patience for a loaded
// machine, not a speed; each step goes on the moment it can.
constexpr auto kPatience = 60s;

// The lab's programs run in process groups of their own, so a signal to this one does not
// reach them: the handler wakes a thread that ends them, and the drive then fails at its
// next step and unwinds, removing the lab.
int g_signal_pipe[2] = {-1, -1};
std::atomic<int> g_signal{0};

extern "C" void on_signal(int signal) {
  const char c = static_cast<char>(signal);
  (void)!::write(g_signal_pipe[1], &c, 1);
}

void end_lab_on_signals() {
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
  std::thread([] {
    char c = 0;
    while (::read(g_signal_pipe[0], &c, 1) < 0 && errno == EINTR) {
    }
    g_signal = c;
    const pid_t self = ::getpid();
    for (pid_t pid : AppLab::process_tree(self)) {
      if (pid != self) ::kill(pid, SIGKILL);
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_signal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// The text of the first error paragraph the page shows, if any.
std::string page_error(WebDriver& driver) {
  try {
    auto text = driver.execute(
        "const p = [...document.querySelectorAll('p[role=alert]')].find((e) => e.offsetParent !== null);"
        "return p ? p.textContent : '';");
    return text.is_string() ? text.get<std::string>() : std::string();
  } catch (...) {
    return {};
  }
}

// Clicks the element at `xpath` once it takes the click: right after a choice the list's
// closing overlay or a busy page can still refuse it.
void click_when_ready(WebDriver& driver, const std::string& xpath, std::chrono::seconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    try {
      driver.click(driver.wait_xpath(xpath, timeout));
      return;
    } catch (const WebDriverError&) {
      if (std::chrono::steady_clock::now() > until) throw;
    }
    std::this_thread::sleep_for(200ms);
  }
}

void drive(AppLab& lab, std::map<std::string, std::string> opt) {
  const auto timeout = std::chrono::seconds(std::stoi(opt.count("timeout") ? opt["timeout"] : "90"));
  std::printf("lab: PC (namespace %s, pc0 at 192.168.99.1/24) cabled to a device (namespace %s, dev0)\n",
              lab.pc().c_str(), lab.device().c_str());
  lab.start_dhcp_client();
  std::printf("device: udhcpc on dev0 asks for a lease every few seconds\n");
  std::printf("zantry: no display; driving the window under Xvfb (%s) through WebDriver\n",
              lab.display().c_str());

  WebDriver& driver = lab.start_app(opt["zantry"]);
  std::printf("zantry: window open, page loading\n");

  driver.click(driver.wait_css("#iface", kPatience));
  driver.click(driver.wait_xpath("//*[@role='option'][starts-with(normalize-space(), 'pc0 ')]", kPatience));
  std::printf("zantry: chose the cable pc0\n");

  click_when_ready(driver, "//button[normalize-space()='Start']", kPatience);
  std::printf("zantry: pressed Start\n");

  const std::string lease_cell =
      "//section[@aria-label='Connected devices']//td[starts-with(normalize-space(), '192.168.99.')]";
  std::string cell;
  try {
    cell = driver.wait_xpath(lease_cell, timeout);
  } catch (const WebDriverError&) {
    std::string shown = page_error(driver);
    throw WebDriverError(shown.empty() ? "no lease shown in the Devices table"
                                       : "no lease shown; the page says: " + shown);
  }
  std::printf("zantry: device lease shown: %s\n", driver.text(cell).c_str());
  lab.screenshot(opt["screenshot"]);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (!key.starts_with("--")) break;
    opt[key.substr(2)] = argv[i + 1];
  }
  for (const char* key : {"zantry", "screenshot"}) {
    if (!opt.count(key)) {
      std::fprintf(stderr, "usage: %s --zantry PATH --screenshot PNG [--timeout SECONDS]\n", argv[0]);
      return 2;
    }
  }
  if (!AppLab::available()) {
    // Name only what is missing: the advice for each differs.
    std::vector<std::string> missing;
    if (::geteuid() != 0) {
      missing.push_back("root for the network namespaces (run it as root)");
    } else if (!zantry::testing::NetnsLab::available()) {
      missing.push_back("iproute2's ip (run scripts/setup)");
    }
    for (const char* path : {"/usr/bin/Xvfb", "/usr/bin/WebKitWebDriver"}) {
      if (::access(path, X_OK) != 0) missing.push_back(fmt::format("{} (run scripts/setup)", path));
    }
    std::fprintf(stderr, "zantry run: needs %s\n", fmt::format("{}", fmt::join(missing, "; ")).c_str());
    return 2;
  }
  end_lab_on_signals();
  std::unique_ptr<AppLab> lab;
  try {
    lab = std::make_unique<AppLab>();
    drive(*lab, opt);
    return 0;
  } catch (const std::exception& e) {
    if (g_signal != 0) return 128 + g_signal;
    std::fprintf(stderr, "zantry run failed: %s\n", e.what());
    if (lab) {
      std::string log = zantry::testing::read_file(lab->scratch() + "/driver.log");
      if (log.size() > 4000) log = "…" + log.substr(log.size() - 4000);
      std::fprintf(stderr, "zantry's output:\n%s\n", log.c_str());
    }
    return 1;
  }
}
