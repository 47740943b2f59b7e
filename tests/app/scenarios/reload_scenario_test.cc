// The window's page when its web process dies while the server runs: the page comes back
// by itself, shows the running server and its device, and Stop works again.
//
// WebKitWebDriver ends its session when the page's process dies (a new session would
// start a new program), so after the first kill the test watches this program from
// outside: its log, its processes, the X display and its own pointer clicks.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/app/scenarios/scenario.h"

namespace zantry::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// A page whose process dies within this of a reload is loaded again after as long.
constexpr auto kPause = 10s;
constexpr const char* kReloadedAtOnce = "[shell] the page's web process crashed; loading the page again\n";
constexpr const char* kReloadedAfterPause =
    "[shell] the page's web process crashed; loading the page again in 10 s\n";
// Every page load checks for updates, and this build's check has no server to reach:
// each load of the page that reaches the native side adds one such line.
constexpr const char* kPageCheck = "[update] check skipped: ";

// Where the Stop button is in the page, in CSS pixels (one to a screen pixel here).
constexpr const char* kStopCentre = R"js(
const button = [...document.querySelectorAll("button")]
  .find((b) => b.textContent.trim() === "Stop" && !b.disabled && !b.closest("[hidden]"));
if (!button) return null;
const r = button.getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
)js";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class Reload : public Scenario {
 protected:
  // A program on the display of the lab: xdotool, import, compare.
  std::string on_display(std::vector<std::string> argv, int* rc = nullptr) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + app_->display()});
    std::string out;
    const int status = app_->lab().run(app_->pc(), argv, &out);
    if (rc != nullptr) *rc = status;
    return out;
  }

  // The program's web processes (WebKit names its page process so; comm holds 15 bytes).
  std::vector<pid_t> web_processes() {
    std::vector<pid_t> found;
    const pid_t app = app_->app_pid();
    if (app == 0) return found;
    for (pid_t pid : AppLab::process_tree(app)) {
      if (read_file(fmt::format("/proc/{}/comm", pid)).starts_with("WebKitWebProces")) found.push_back(pid);
    }
    return found;
  }

  // Waits for the one web process that is not `old`.
  pid_t new_web_process(pid_t old, std::chrono::milliseconds limit) {
    pid_t found = 0;
    eventually(
        [&] {
          const auto pids = web_processes();
          found = pids.size() == 1 && pids[0] != old ? pids[0] : 0;
          return found != 0;
        },
        limit, 50ms);
    return found;
  }

  // The window on the display: its id and where it is.
  void find_window() {
    const std::string id = on_display({"xdotool", "search", "--onlyvisible", "--name", "^Zantry$"});
    window_ = id.substr(0, id.find('\n'));
    const std::string geometry = on_display({"xdotool", "getwindowgeometry", "--shell", window_});
    auto field = [&](const std::string& key) {
      const auto at = geometry.find("\n" + key + "=");
      return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + key.size() + 2));
    };
    window_x_ = field("X");
    window_y_ = field("Y");
  }

  // The window as the X server shows it, saved under `name` in the lab's folder.
  std::string picture(const std::string& name) {
    const std::string path = app_->scratch() + "/" + name + ".png";
    on_display({"import", "-window", window_, path});
    return path;
  }

  // How many pixels of two pictures differ by more than a little (a blinking caret, a
  // redrawn glyph do not count); -1 when they cannot be compared.
  long pixels_apart(const std::string& a, const std::string& b) {
    int rc = 0;
    const std::string out = on_display({"compare", "-metric", "AE", "-fuzz", "10%", a, b, "null:"}, &rc);
    if (rc != 0 && rc != 1) return -1;
    try {
      return std::lround(std::stod(out));
    } catch (const std::exception&) {
      return -1;
    }
  }

  // Waits until the window looks like `reference`.
  bool looks_like(const std::string& reference, const std::string& name, std::chrono::milliseconds limit) {
    return eventually(
        [&] {
          const long apart = pixels_apart(reference, picture(name));
          return apart >= 0 && apart < kSamePicture;
        },
        limit, 250ms);
  }

  // A real pointer click on the screen at a point of the page.
  void click_page(int x, int y) {
    on_display({"xdotool", "mousemove", "--sync", std::to_string(window_x_ + x),
                std::to_string(window_y_ + y), "click", "1"});
  }

  // The DHCP server's socket, as the PC's namespace lists it.
  bool serving() {
    std::string out;
    app_->lab().run(app_->pc(), {"ss", "-H", "-u", "-l", "-n", "-p", "sport = :67"}, &out);
    return out.find("zantry") != std::string::npos;
  }

  // The driver ends its session once it sees the page's process gone. Until it has, an
  // end of the session from here would close the window, and the program with it.
  void forget_session() {
    ASSERT_TRUE(eventually(
        [&] {
          try {
            driver_->current_url();
            return false;
          } catch (const WebDriverError& e) {
            return std::string_view(e.what()).find("invalid session id") != std::string_view::npos;
          }
        },
        30s))
        << "the driver kept its session";
    try {
      driver_->end_session();  // only forgets it: the driver has none any more
    } catch (const WebDriverError&) {
    }
  }

  // The same page in the same state draws the same pixels; a missing device row or Start
  // in place of Stop changes thousands.
  static constexpr long kSamePicture = 100;

  std::string window_;
  int window_x_ = 0;
  int window_y_ = 0;
};

TEST_F(Reload, AKilledPageComesBackRunningWithItsDeviceAndStopStopsTheServer) {
  open();
  press("Start");
  ASSERT_TRUE(eventually([&] { return enabled_button("Stop"); })) << page_text();
  start_udhcpc(app_->lab(), {app_->device(), "dev0"}, "field-cam", app_->scratch() + "/cam.events");
  ASSERT_TRUE(eventually([&] { return device_rows().size() == 1; }, 30s)) << page_text();
  ASSERT_TRUE(shows("Running")) << page_text();
  const json stop = driver_->execute(kStopCentre);
  ASSERT_TRUE(stop.is_array()) << page_text();
  ASSERT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == 1; })) << program_log();
  ASSERT_TRUE(serving());
  find_window();
  ASSERT_FALSE(window_.empty());
  const std::string running = picture("running");
  auto pids = web_processes();
  ASSERT_EQ(pids.size(), 1u);

  // The first kill: the page is loaded again at once.
  ::kill(pids[0], SIGKILL);
  forget_session();
  ASSERT_TRUE(eventually([&] { return program_log().find(kReloadedAtOnce) != std::string::npos; }, 30s))
      << program_log();
  pid_t page = new_web_process(pids[0], 30s);
  ASSERT_NE(page, 0) << "no new web process";
  const auto first_reloaded = Clock::now();  // the reload came before its process
  EXPECT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == 2; }, 30s))
      << "the new page's commands did not reach the program\n"
      << program_log();
  EXPECT_TRUE(looks_like(running, "first-reload", 30s))
      << pixels_apart(running, picture("first-reload")) << " pixels apart";

  // The second kill, more than 10 s after the reload, is handled the same way.
  std::this_thread::sleep_until(first_reloaded + kPause + 1s);
  ::kill(page, SIGKILL);
  const auto second_killed = Clock::now();
  ASSERT_TRUE(eventually([&] { return count(program_log(), kReloadedAtOnce) == 2; }, 30s)) << program_log();
  const pid_t second = new_web_process(page, 30s);
  ASSERT_NE(second, 0) << "no new web process";
  // Killed again as soon as its page has loaded, within 10 s of its reload (which came
  // after the kill before): the next load waits 10 s. (A process killed before WebKit has
  // heard from it takes the whole program down, inside WebKit.)
  ASSERT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == 3; }, 30s)) << program_log();
  const auto third_killed = Clock::now();
  ::kill(second, SIGKILL);
  const bool soon = third_killed - second_killed < kPause;
  ASSERT_TRUE(eventually(
      [&] {
        const std::string log = program_log();
        return count(log, kReloadedAfterPause) == 1 || (!soon && count(log, kReloadedAtOnce) == 3);
      },
      30s))
      << program_log();
  page = new_web_process(second, 45s);
  ASSERT_NE(page, 0) << "no new web process";
  if (soon) {
    EXPECT_GE(Clock::now() - third_killed, kPause) << "loaded again without the pause";
  }
  EXPECT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == 4; }, 30s)) << program_log();
  ASSERT_TRUE(looks_like(running, "second-reload", 30s))
      << pixels_apart(running, picture("second-reload")) << " pixels apart";
  EXPECT_TRUE(serving()) << "the server stopped with the page";

  // Stop, clicked on the screen, reaches the program through the new page.
  click_page(stop[0].get<int>(), stop[1].get<int>());
  EXPECT_TRUE(eventually([&] { return !serving(); }, 30s)) << "Stop did not stop the server";
  // And the window shows it: no longer the picture of a running server.
  EXPECT_TRUE(eventually([&] { return pixels_apart(running, picture("stopped")) > 10 * kSamePicture; }, 30s))
      << pixels_apart(running, picture("stopped")) << " pixels apart";
  EXPECT_NE(app_->app_pid(), 0) << "the program ended";
  // The driver cannot photograph this page for the test results: the display's picture
  // of the page loaded again, the server running.
  std::filesystem::create_directories(ZANTRY_TEST_RESULTS);
  std::filesystem::copy_file(app_->scratch() + "/second-reload.png",
                             std::string(ZANTRY_TEST_RESULTS) + "/scenario-reload.png",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace zantry::testing
