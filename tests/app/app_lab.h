// A namespace lab for running the whole program: the PC and one device joined by a veth
// cable (the PC's end "pc0" at 192.168.99.1/24, no other route; the device's end
// "dev0"), an Xvfb display inside the PC's namespace, scratch XDG folders, and a fake
// URL handler made the default for http and https there, which records every address
// it is asked to open. `zantry` runs only inside the PC's namespace, never in the
// caller's.
//
// start_app() starts WebKitWebDriver in the PC's namespace and a session whose browser
// is `zantry --automation`, and returns once the program's window is viewable (the
// program shows it only after its first fail-safe check, while the page may already
// have rendered); the returned driver is used on the calling thread, which the lab
// keeps inside the PC's namespace for the driver's requests (enter_pc()).
//
// Needs root (NetnsLab::available()), Xvfb and WebKitWebDriver. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/webdriver_client.h"
#include "tests/netns/netns_lab.h"

namespace zantry::testing {

class AppLab {
 public:
  AppLab();
  AppLab(const AppLab&) = delete;
  AppLab& operator=(const AppLab&) = delete;
  ~AppLab();

  // True when the machine has what the lab needs (root, ip, Xvfb, WebKitWebDriver).
  static bool available();

  NetnsLab& lab() { return lab_; }
  const std::string& pc() const { return pc_; }
  const std::string& device() const { return device_; }
  const std::string& display() const { return display_; }  // ":N"
  const std::string& scratch() const { return lab_.scratch_dir(); }

  // The environment the program gets: DISPLAY and the scratch XDG folders.
  std::vector<std::string> app_environment() const;

  // Starts WebKitWebDriver in the PC's namespace, with no session yet; the program it
  // starts gets app_environment() and `extra_environment` ("NAME=value").
  WebDriver& start_driver(const std::vector<std::string>& extra_environment = {});
  // Starts the driver and a session of `zantry --automation` (plus `extra_args`), then
  // waits up to a minute for its window to be viewable; throws when it is not.
  WebDriver& start_app(const std::string& zantry, const std::vector<std::string>& extra_args = {});
  WebDriver& driver() { return *driver_; }
  // Moves the calling thread into the PC's namespace until the lab ends (idempotent).
  void enter_pc();

  // The X id ("0x…") of the window titled "Zantry" while X shows it (mapped and viewable
  // on the display); empty while there is none or it is not shown.
  std::string viewable_window();
  // Polls viewable_window() until it names a window or `timeout` passes.
  std::string wait_viewable_window(std::chrono::milliseconds timeout);

  // A DHCP client on the device's end asking for a lease every few seconds.
  pid_t start_dhcp_client(const std::string& hostname = "lab-device");

  // The addresses the fake URL handler was asked to open, in order.
  std::vector<std::string> opened_urls() const;
  // Waits until the handler has recorded `count` addresses or `timeout` passes.
  std::vector<std::string> wait_opened(std::size_t count, std::chrono::milliseconds timeout) const;

  // Saves the program's page, as the driver photographs it, as a PNG at `path` (folders
  // made as needed). Needs a session.
  void screenshot(const std::string& path);

  // Pids of `root` and all its descendants (for memory figures).
  static std::vector<pid_t> process_tree(pid_t root);
  // The pid of the running program, once the driver has started it; 0 before.
  pid_t app_pid() const;

 private:
  NetnsLab lab_;
  std::string pc_;
  std::string device_;
  std::string display_;
  pid_t driver_pid_ = 0;
  // The driver talks from inside the namespace, so it goes before the thread leaves.
  std::unique_ptr<NetnsLab::Enter> inside_;
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace zantry::testing
