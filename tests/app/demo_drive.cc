// Drives one run of the program for scripts/run when there is no display: inside the
// PC's namespace, where Xvfb and WebKitWebDriver already run, it starts `zantry` through
// the driver, chooses the cable, presses Start, waits until a device's lease shows in the
// Devices table, and saves a screenshot of the screen.
//
//   zantry_demo_drive --driver URL --zantry PATH --display :N --cable NAME --screenshot PNG
//                     [--timeout SECONDS]
// Exit status 0 once the lease is shown and the screenshot saved; 1 with the reason on
// standard error otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "tests/app/webdriver_client.h"

namespace {

using namespace std::chrono_literals;
using zantry::testing::WebDriver;

int run_import(const std::string& display, const std::string& path) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::execl("/usr/bin/import", "import", "-window", "root", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    } catch (const zantry::testing::WebDriverError&) {
      if (std::chrono::steady_clock::now() > until) throw;
    }
    std::this_thread::sleep_for(200ms);
  }
}

int drive(std::map<std::string, std::string> opt) {
  const auto timeout = std::chrono::seconds(std::stoi(opt.count("timeout") ? opt["timeout"] : "90"));
  WebDriver driver(opt["driver"]);
  driver.wait_ready(10s);
  driver.start_session({{"webkitgtk:browserOptions", {{"binary", opt["zantry"]}, {"args", {"--automation"}}}}});
  std::printf("zantry: window open, page loading\n");

  driver.click(driver.wait_css("#iface", 30s));
  driver.click(driver.wait_xpath(fmt::format("//*[@role='option'][starts-with(normalize-space(), '{} ')]", opt["cable"]),
                                 10s));
  std::printf("zantry: chose the cable %s\n", opt["cable"].c_str());

  click_when_ready(driver, "//button[normalize-space()='Start']", 15s);
  std::printf("zantry: pressed Start\n");

  const std::string lease_cell =
      "//section[@aria-label='Connected devices']//td[starts-with(normalize-space(), '192.168.99.')]";
  std::string cell;
  try {
    cell = driver.wait_xpath(lease_cell, timeout);
  } catch (const zantry::testing::WebDriverError&) {
    std::string shown = page_error(driver);
    throw zantry::testing::WebDriverError(
        shown.empty() ? "no lease shown in the Devices table" : "no lease shown; the page says: " + shown);
  }
  std::printf("zantry: device lease shown: %s\n", driver.text(cell).c_str());
  std::this_thread::sleep_for(300ms);  // let the row's paint reach the screen

  std::filesystem::create_directories(std::filesystem::path(opt["screenshot"]).parent_path());
  if (run_import(opt["display"], opt["screenshot"]) != 0) {
    throw zantry::testing::WebDriverError("import could not save the screenshot");
  }
  return 0;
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
  for (const char* key : {"driver", "zantry", "display", "cable", "screenshot"}) {
    if (!opt.count(key)) {
      std::fprintf(stderr, "usage: %s --driver URL --zantry PATH --display :N --cable NAME --screenshot PNG\n",
                   argv[0]);
      return 2;
    }
  }
  try {
    return drive(opt);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zantry run failed: %s\n", e.what());
    return 1;
  }
}
