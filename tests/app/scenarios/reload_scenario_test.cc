// The window's page when its web process dies while the server runs: the page comes back
// by itself, shows the running server and its device, and Stop works again; and the
// notice over a page that dies while the server is stopped.
//
// WebKitWebDriver ends its session when the page's process dies (a new session would
// start a new program), so after the first kill the test watches this program from
// outside: its log, its processes, the X display and its own pointer clicks.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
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

// A page whose process dies less than this after a reload is loaded again after a pause,
// which starts at a second and doubles with each such death; one that lives longer is
// loaded again at once.
constexpr auto kSoon = 10s;
constexpr const char* kCrashed = "[shell] the page's web process crashed; loading the page again";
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

// The pause the program announced for each death of its page, in order: zero for at
// once, -1 s for a line of another form.
std::vector<std::chrono::seconds> announced_pauses(const std::string& log) {
  std::vector<std::chrono::seconds> pauses;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kCrashed)) continue;
    const std::string rest = line.substr(std::string_view(kCrashed).size());
    const std::regex paused(R"( in ([1-9][0-9]*) s)");
    std::smatch m;
    if (rest.empty()) {
      pauses.push_back(0s);
    } else if (std::regex_match(rest, m, paused)) {
      pauses.push_back(std::chrono::seconds(std::stoi(m[1].str())));
    } else {
      pauses.push_back(-1s);
    }
  }
  return pauses;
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

  // The window's picture once its page has settled, to compare later pictures with: every
  // load fades the page in over a few tenths of a second, and a frame from that (a near
  // blank window) is no picture of the page. Settled: no animation that ends is still
  // running (a spinner's never does), and two pictures in a row are alike.
  std::string settled_picture(const std::string& name) {
    static constexpr const char* kEntranceOver = R"js(
return document.getAnimations().every(
  (a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity);
)js";
    std::string shot;
    const bool settled = eventually(
        [&] {
          if (driver_->execute(kEntranceOver) != true) return false;
          const std::string before = picture(name + "-before");
          shot = picture(name);
          const long apart = pixels_apart(before, shot);
          return apart >= 0 && apart < kSamePicture;
        },
        30s, 100ms);
    EXPECT_TRUE(settled) << "the page did not settle";
    return shot;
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

  // One death of the page: when it was killed, the pause the program announced, and when
  // the process that replaced it was seen (0 when none came).
  struct Death {
    Clock::time_point killed;
    std::chrono::seconds pause{-1};
    pid_t next = 0;
    Clock::time_point replaced;
  };

  // Kills the page's process `page` (whose page has reached the program: a process killed
  // before WebKit has heard from it takes the whole program down, inside WebKit) and waits
  // for the page loaded again by a new one, up to its first commands.
  Death kill_page(pid_t page, const std::function<void(std::chrono::seconds)>& while_dead = nullptr) {
    Death death;
    const std::size_t deaths = announced_pauses(program_log()).size();
    const std::size_t loads = count(program_log(), kPageCheck);
    ::kill(page, SIGKILL);
    death.killed = Clock::now();
    std::vector<std::chrono::seconds> pauses;
    if (!eventually([&] { return (pauses = announced_pauses(program_log())).size() > deaths; }, 30s)) {
      ADD_FAILURE() << "the program said nothing of the death\n" << program_log();
      return death;
    }
    death.pause = pauses[deaths];
    if (while_dead) while_dead(death.pause);
    death.next = new_web_process(page, death.pause + 45s);
    death.replaced = Clock::now();
    if (death.next == 0) {
      ADD_FAILURE() << "no new web process";
      return death;
    }
    EXPECT_GE(death.replaced - death.killed, death.pause) << "loaded again before the pause it announced";
    EXPECT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == loads + 1; }, 30s))
        << "the new page's commands did not reach the program\n"
        << program_log();
    return death;
  }

  // The pause of a death after the reload that followed `before`: `soon` when the kill came
  // surely less than 10 s after that reload (which came between `before`'s pause and the
  // sight of its new process), none when surely not, either when the test cannot tell.
  static void expect_pause(const Death& death, const Death& before, std::chrono::seconds soon) {
    const auto latest = death.killed - (before.killed + before.pause);
    const auto earliest = death.killed - before.replaced;
    if (latest < kSoon) {
      EXPECT_EQ(death.pause, soon) << "a death soon after a reload";
    } else if (earliest >= kSoon) {
      EXPECT_EQ(death.pause, 0s) << "a death of a page that lived " << kSoon.count() << " s";
    } else {
      EXPECT_TRUE(death.pause == 0s || death.pause == soon) << death.pause.count() << " s";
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
  const std::string running = settled_picture("running");
  auto pids = web_processes();
  ASSERT_EQ(pids.size(), 1u);

  // The first kill: the page is loaded again at once.
  ::kill(pids[0], SIGKILL);
  const auto first_killed = Clock::now();
  forget_session();
  ASSERT_TRUE(eventually([&] { return !announced_pauses(program_log()).empty(); }, 30s)) << program_log();
  EXPECT_EQ(announced_pauses(program_log())[0], 0s) << program_log();
  pid_t page = new_web_process(pids[0], 30s);
  ASSERT_NE(page, 0) << "no new web process";
  const Death first{first_killed, 0s, page, Clock::now()};  // the reload came before its process
  EXPECT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == 2; }, 30s))
      << "the new page's commands did not reach the program\n"
      << program_log();
  EXPECT_TRUE(looks_like(running, "first-reload", 30s))
      << pixels_apart(running, picture("first-reload")) << " pixels apart";

  // The second kill, more than 10 s after the reload, is handled the same way.
  std::this_thread::sleep_until(first.replaced + kSoon + 1s);
  const Death second = kill_page(first.next);
  ASSERT_NE(second.next, 0);
  expect_pause(second, first, 1s);
  // Killed again as soon as its page has loaded, within 10 s of its reload: a pause of a
  // second; and once more: twice that.
  const Death third = kill_page(second.next);
  ASSERT_NE(third.next, 0);
  expect_pause(third, second, 1s);
  const Death fourth = kill_page(third.next);
  ASSERT_NE(fourth.next, 0);
  expect_pause(fourth, third, third.pause == 0s ? 1s : 2 * third.pause);

  // While a pause lasts, the window says so over the dead page, drawn by the program
  // itself. The page dies once it shows the running server again, so the dead page
  // looks like that picture: a picture taken before any new page process came is far
  // from it. Deaths go on, each pausing longer, until one such picture is seen.
  bool noticed = false;
  Death last = fourth;
  for (int tries = 0; tries < 6 && !noticed; ++tries) {
    ASSERT_TRUE(looks_like(running, "before-death", 30s))
        << pixels_apart(running, picture("before-death")) << " pixels apart";
    const pid_t dying = last.next;
    const Death next = kill_page(dying, [&](std::chrono::seconds pause) {
      if (pause == 0s) return;
      eventually(
          [&] {
            const std::string shot = picture("notice");
            const auto pids = web_processes();
            if (std::any_of(pids.begin(), pids.end(), [&](pid_t p) { return p != dying; })) {
              return true;  // the pause is over
            }
            noticed = pixels_apart(running, shot) > 10 * kSamePicture;
            if (noticed) std::filesystem::copy_file(shot, app_->scratch() + "/notice-seen.png");
            return noticed;
          },
          pause + 30s, 100ms);
    });
    ASSERT_NE(next.next, 0);
    last = next;
  }
  EXPECT_TRUE(noticed) << "the window looked the same while its page was dead";
  // The notice went with the new page.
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
  if (noticed) {
    std::filesystem::copy_file(app_->scratch() + "/notice-seen.png",
                               std::string(ZANTRY_TEST_RESULTS) + "/scenario-reload-notice.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// With the server stopped, the notice over a dead page does not speak of a DHCP service
// (the text itself is the shell's unit test's): a picture of it, for the record.
TEST_F(Reload, WhileStoppedTheNoticeOverADeadPageShows) {
  open();
  ASSERT_TRUE(enabled_button("Start")) << page_text();
  ASSERT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == 1; })) << program_log();
  find_window();
  ASSERT_FALSE(window_.empty());
  const std::string stopped = settled_picture("stopped-page");
  const auto pids = web_processes();
  ASSERT_EQ(pids.size(), 1u);
  ::kill(pids[0], SIGKILL);
  forget_session();
  const pid_t first = new_web_process(pids[0], 30s);
  ASSERT_NE(first, 0) << "no new web process";
  ASSERT_TRUE(eventually([&] { return count(program_log(), kPageCheck) == 2; }, 30s)) << program_log();
  ASSERT_TRUE(looks_like(stopped, "first-reload", 30s));

  // Killed again at once: the pause, with the notice drawn over the dead page.
  bool noticed = false;
  const Death death = kill_page(first, [&](std::chrono::seconds pause) {
    if (pause == 0s) return;
    eventually(
        [&] {
          const std::string shot = picture("notice");
          const auto now = web_processes();
          if (std::any_of(now.begin(), now.end(), [&](pid_t p) { return p != first; })) return true;
          noticed = pixels_apart(stopped, shot) > 10 * kSamePicture;
          if (noticed) std::filesystem::copy_file(shot, app_->scratch() + "/notice-seen.png");
          return noticed;
        },
        pause + 30s, 100ms);
  });
  ASSERT_NE(death.next, 0);
  EXPECT_EQ(death.pause, 1s) << "a death soon after a reload";
  EXPECT_TRUE(noticed) << "the window looked the same while its page was dead";
  EXPECT_FALSE(serving());
  if (noticed) {
    std::filesystem::create_directories(ZANTRY_TEST_RESULTS);
    std::filesystem::copy_file(app_->scratch() + "/notice-seen.png",
                               std::string(ZANTRY_TEST_RESULTS) + "/scenario-reload-notice-stopped.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace zantry::testing
