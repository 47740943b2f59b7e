// The desktop shell over GTK 3 and WebKitGTK: the window "main" from the context's
// window options, the application's own scheme serving the embedded front end, the
// command bridge and the URL-opening plugin.
//
// run_shell runs on the main thread (the GTK thread) and returns when the window is
// closed. Calls from the page are checked on the GTK thread (origin, launch token,
// access rules), then run one at a time, in arrival order, on a command thread of the
// shell's own; answers go back to the page through the GTK main loop, so the window
// never waits for a command. `context` must outlive the process's use of the shell
// (the program keeps it for its whole life); nothing is torn down when run_shell ends.
// When the page's web process ends, the shell says why on standard error and loads the
// page again: at once, or after the pause that PageReloads (page_reload.h) gives a page
// dying soon after its last reload.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "apps/desktop/native/commands/command_call.h"
#include "apps/desktop/native/context/app_context.h"
#include "apps/desktop/native/shell/plugin_commands.h"

namespace zantry::shell {

// The native commands' entry: false when the name is no command (the shell then answers
// "Command {} not found"), true when the responder has been or will be answered.
using CommandHandler = std::function<bool(CommandCall)>;

struct ShellOptions {
  CommandHandler commands;
  UrlOpener open_url;
  // Lets WebKitWebDriver drive the window, and keeps its page painting so that the
  // driver's screenshots answer; off unless the program is started for it.
  bool automation = false;
  // Keeps the window hidden while start-up finishes: called once on the GTK thread when
  // the window is built and its page is loading, with a function that shows the window
  // and may be called once, from any thread. Empty: the window is shown at once.
  std::function<void(std::function<void()> show)> hold_window;
  // Whether the DHCP service runs, for the notice over a dead page: asked on the GTK
  // thread each time the notice is drawn, so it must answer at once; nothing when it
  // cannot tell now (the notice keeps its last answer). Empty: the service is not named.
  std::function<std::optional<bool>()> dhcp_running;
};

// Opens the window (shown when `hold_window` lets it) and runs the event loop until it
// closes. Fails, before the loop runs, when the window cannot be set up: the context
// names no window "main" or names an outside page for it, the display cannot be opened,
// the kernel gives no random bytes for the launch token, or the bridge's message channel
// cannot be registered.
[[nodiscard]] std::expected<void, std::string> run_shell(const AppContext& context, ShellOptions options);

}  // namespace zantry::shell
