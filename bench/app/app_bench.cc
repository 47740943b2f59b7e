// Start-up, bridge and memory figures of the whole program: each run makes a namespace
// lab with an Xvfb display, starts `zantry --automation` through WebKitWebDriver and
// measures
//   - exec to window mapped (the X server's MapNotify of a top-level window that is not
//     override-redirect),
//   - exec to the first frame of the mounted page (the page's first contentful paint;
//     the page shows nothing contentful before the application mounts),
//   - round trips of get_app_version and poll_status through the bridge, 200 calls
//     each from the page, one after another (p50, p99),
//   - the proportional set size (PSS) of the program and all its processes.
// Usage: app_bench ZANTRY [RUNS]   (root; run.sh beside this file)
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/app/app_lab.h"

namespace {

using namespace std::chrono_literals;
using zantry::testing::AppLab;
namespace fs = std::filesystem;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Watches the display for the first top-level window being mapped.
class MapWatch {
 public:
  explicit MapWatch(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr) throw std::runtime_error("cannot open " + display);
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
    thread_ = std::thread([this] {
      while (!stop_) {
        while (XPending(dpy_) > 0) {
          XEvent event;
          XNextEvent(dpy_, &event);
          // The toolkit maps a 1x1 override-redirect helper of its own while the
          // window is built; the program's own window is the other kind.
          if (event.type == MapNotify && !event.xmap.override_redirect && mapped_at_ == 0)
            mapped_at_ = now_ms();
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~MapWatch() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(dpy_);
  }
  double mapped_at() const { return mapped_at_; }

 private:
  Display* dpy_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<double> mapped_at_{0};
  std::thread thread_;
};

long pss_kib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  }
  return 0;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The page's clock ticks in whole milliseconds, so each call starts on a tick and its
// end is placed inside its tick by spinning to the next one, at a spin rate measured
// first: sub-millisecond times without a finer clock.
constexpr const char* kRoundTrips = R"js(
const [command, count, done] = arguments;
const nextTick = () => { const t = performance.now(); let n; while ((n = performance.now()) === t); return n; };
(async () => {
  let spins = 0;
  const from = nextTick();
  while (performance.now() - from < 50) spins++;
  const spinsPerMs = spins / 50;
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = nextTick();
    await window.__ZANTRY_SHELL__.invoke(command, {});
    const tick = performance.now();
    let left = 0;
    while (performance.now() === tick) left++;
    times.push(tick + 1 - left / spinsPerMs - start);
  }
  done(times);
})().catch((e) => done(String(e)));
)js";

struct Run {
  double mapped = 0, first_frame = 0;
  double version_p50 = 0, version_p99 = 0, poll_p50 = 0, poll_p99 = 0;
  long pss = 0;
  int processes = 0;
  std::string breakdown;
};

Run one_run(const std::string& zantry) {
  AppLab lab;
  fs::path scratch = lab.scratch();
  fs::path wrapper = scratch / "bin" / "zantry-timed";
  fs::path stamp = scratch / "exec-ms";
  // The driver starts the wrapper, which notes the time and becomes the program.
  std::ofstream(wrapper) << fmt::format("#!/bin/sh\ndate +%s%N > '{}'\nexec '{}' \"$@\"\n", stamp.string(),
                                        zantry);
  fs::permissions(wrapper, fs::perms::owner_all);

  std::string display = lab.display();
  std::unique_ptr<MapWatch> watch;
  {
    // The X connection is made from inside the PC's namespace, where the display listens.
    zantry::testing::NetnsLab::Enter inside(lab.pc());
    watch = std::make_unique<MapWatch>(display);
  }
  auto& driver = lab.start_app(wrapper.string());
  driver.wait_css("#root > *", 30s);
  // The first contentful paint, once the page has recorded it.
  double paint = 0;
  for (int i = 0; i < 100 && paint == 0; ++i) {
    auto v = driver.execute(
        "const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');"
        "return e ? performance.timeOrigin + e.startTime : 0;");
    paint = v.is_number() ? v.get<double>() : 0;
    if (paint == 0) std::this_thread::sleep_for(50ms);
  }
  std::string exec_text;
  std::ifstream(stamp) >> exec_text;
  double exec_ms = std::stod(exec_text) / 1e6;

  // The page's first snapshot runs the fail-safe check with its probe on the command
  // thread; the round trips are measured once the page has settled.
  std::this_thread::sleep_for(2s);

  Run run;
  run.mapped = watch->mapped_at() - exec_ms;
  run.first_frame = paint > 0 ? paint - exec_ms : -1;
  for (const char* command : {"get_app_version", "poll_status"}) {
    auto times = driver.execute_async(kRoundTrips, {command, 200});
    if (!times.is_array()) throw std::runtime_error(fmt::format("{}: {}", command, times.dump()));
    std::vector<double> ms = times.get<std::vector<double>>();
    double p50 = percentile(ms, 0.50), p99 = percentile(ms, 0.99);
    if (std::string(command) == "get_app_version") {
      run.version_p50 = p50, run.version_p99 = p99;
    } else {
      run.poll_p50 = p50, run.poll_p99 = p99;
    }
  }
  pid_t app = lab.app_pid();
  for (pid_t pid : AppLab::process_tree(app)) {
    long kib = pss_kib(pid);
    run.pss += kib;
    ++run.processes;
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::string name;
    std::getline(comm, name);
    run.breakdown += fmt::format(" {} {:.1f}", name, kib / 1024.0);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ZANTRY [RUNS]\n", argv[0]);
    return 2;
  }
  if (!AppLab::available()) {
    std::fprintf(stderr, "needs root, Xvfb and WebKitWebDriver\n");
    return 2;
  }
  XInitThreads();
  int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  std::vector<Run> all;
  std::printf("%-4s %10s %12s %18s %18s %10s\n", "run", "mapped ms", "1st frame ms", "version p50/p99 ms",
              "poll p50/p99 ms", "PSS MB");
  for (int i = 1; i <= runs; ++i) {
    try {
      Run r = one_run(argv[1]);
      all.push_back(r);
      std::printf("%-4d %10.0f %12.0f %8.3f / %-7.3f %8.3f / %-7.3f %7.1f (%d processes)\n", i, r.mapped,
                  r.first_frame, r.version_p50, r.version_p99, r.poll_p50, r.poll_p99, r.pss / 1024.0,
                  r.processes);
      std::printf("     PSS MB by process:%s\n", r.breakdown.c_str());
    } catch (const std::exception& e) {
      std::printf("%-4d failed: %s\n", i, e.what());
    }
    std::fflush(stdout);
  }
  if (all.empty()) return 1;
  auto median = [&](auto field) {
    std::vector<double> v;
    for (const auto& r : all) v.push_back(static_cast<double>(r.*field));
    return percentile(v, 0.5);
  };
  std::printf(
      "median: mapped %.0f ms, first frame %.0f ms, get_app_version p50 %.3f ms / p99 %.3f ms, poll_status p50 %.3f ms / p99 %.3f ms, PSS %.1f MB\n",
      median(&Run::mapped), median(&Run::first_frame), median(&Run::version_p50), median(&Run::version_p99),
      median(&Run::poll_p50), median(&Run::poll_p99), median(&Run::pss) / 1024.0);
  std::printf("targets: first frame < 2000 ms, get_app_version p50 < 2 ms, PSS < 250 MB\n");
  return 0;
}
