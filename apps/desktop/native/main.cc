// The program `zantry`: the application core's start-up, then the window with the
// command bridge, until the window is closed. Nothing is torn down at the end: the state,
// the command bodies and the task pool live as long as the process, and the process
// ends without running destructors, so threads still at work never see them go.
//
//   zantry [--automation]    --automation lets WebKitWebDriver drive the window
//
// The arguments are read before anything else: start-up probes the network, so a
// mistyped flag must not reach it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apps/desktop/native/commands/dispatcher.h"
#include "apps/desktop/native/context/context_thread.h"
#include "apps/desktop/native/core/app_commands.h"
#include "apps/desktop/native/core/dhcp_commands.h"
#include "apps/desktop/native/core/startup.h"
#include "apps/desktop/native/shell/shell.h"
#include "apps/desktop/native/shell/url_opener.h"
#include "apps/desktop/native/shell/work_queue.h"

namespace zantry {
namespace {

constexpr std::size_t kTaskWorkers = 4;
// Scans and update checks wait on the network; past this many at once they wait in turn.
constexpr std::size_t kBlockingWorkers = 16;
constexpr std::chrono::seconds kBlockingIdle{10};

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

void run(bool automation) {
  UrlOpener open_url = &shell::open_with_default_handler;
  CoreSeams seams = system_seams(open_url);
  // The first fail-safe check runs on while the window is built and its page loads; the
  // window shows once it has ended, and the page's first command waits for it.
  auto started = begin_app(seams);
  if (!started) stop(started.error());

  // Kept for the life of the process: tasks and the command thread use them to the end.
  auto* bodies = new AppCommands(started->state, seams);
  shell::TaskPools* tasks = nullptr;
  try {
    tasks = new shell::TaskPools(kTaskWorkers, kBlockingWorkers, kBlockingIdle);
  } catch (const std::exception& e) {
    stop(fmt::format("failed to spawn thread: {}", e.what()));
  }
  shell::ShellOptions options;
  options.commands = [bodies, tasks](CommandCall call) {
    return invoke_handler(std::move(call), *bodies, *tasks);
  };
  options.open_url = open_url;
  options.automation = automation;
  options.hold_window = [check = started->first_check](std::function<void()> show) {
    check->when_done(std::move(show));
  };
  options.dhcp_running = [state = started->state] { return dhcp_running_now(*state); };

  auto context = create_app_context(embedded_asset_table());
  if (!context) stop(context.error());
  auto* kept = new AppContext(std::move(*context));

  auto ran = shell::run_shell(*kept, std::move(options));
  if (!ran) stop(fmt::format("error while running Zantry: {}", ran.error()));
}

}  // namespace
}  // namespace zantry

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: zantry [--automation] [--help]\n";
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      automation = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fflush(nullptr);
      std::_Exit(0);
    } else {
      std::fprintf(stderr, "zantry: unknown argument %s\n%s", argv[i], kUsage);
      std::fflush(nullptr);
      std::_Exit(2);
    }
  }
  zantry::run(automation);
  std::fflush(nullptr);
  std::_Exit(0);
}
