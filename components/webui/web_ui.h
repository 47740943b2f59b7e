// The running status server as the application keeps it, and the steps of opening it.
//
// A WebUiHandle is the only link to its server: destroying it (or shutting it down)
// tells the server to stop, without waiting for it. The application keeps at most one
// handle in a slot (a mutex over an optional handle); the slot's mutex is taken only
// for short sections that wait on nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "components/webui/field_status.h"
#include "components/webui/listener.h"
#include "components/webui/shutdown_signal.h"
#include "components/webui/status_server.h"

namespace zantry {

struct WebUiHandle {
  // Present until the handle is shut down; destroying the handle fires it.
  std::optional<ShutdownSender> shutdown;
  platform::SocketName addr;        // where the listener is bound
  std::shared_future<void> served;  // ready once the server's threads have ended

  WebUiHandle(ShutdownSender sender, platform::SocketName address, std::shared_future<void> done)
      : shutdown(std::move(sender)), addr(address), served(std::move(done)) {}
  WebUiHandle(WebUiHandle&&) noexcept = default;
  WebUiHandle& operator=(WebUiHandle&&) noexcept = default;
};

struct WebUiOptions {
  PortBinder bind = bind_loopback_listener;
  ServerLimits limits;
};

// Runs the given function with the application's handle slot locked.
using WebUiSlotAccess = std::function<void(const std::function<void(std::optional<WebUiHandle>&)>&)>;

// Opens the system browser at the URL: nothing, or the opener's error text.
using BrowserOpener = std::function<std::optional<std::string>(const std::string& url)>;

struct OpenedWebUi {
  std::string url;
  std::uint16_t port = 0;
  std::string bind_host;
};

// Starts the status server once per slot and opens the browser at it on every call.
// A running server is reused and nothing is bound. Two first calls at once may both
// start a server; the one that stores its handle first wins, the other shuts its own
// down and answers the winner's URL. Errors: the bind failure text (nothing stored),
// or "failed to open browser: {}" (the server keeps running and stays stored).
// The slot is locked three times, briefly, never while binding or opening the browser.
[[nodiscard]] std::expected<OpenedWebUi, std::string> open_web_ui_server(
    const WebUiSlotAccess& with_slot, std::shared_ptr<FieldStatusSource> source,
    const BrowserOpener& open_browser, const WebUiOptions& options = {});

}  // namespace zantry
