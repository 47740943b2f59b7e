/*
 * Opens the status server for the application: the slot is checked for a running server, and only
 * when none is found is a listener bound and served, outside the slot's lock. The new handle is
 * then stored under the lock unless another call stored one first, in which case the new server is
 * shut down and the stored URL is used. The browser is opened at whichever URL results, and the
 * port is read back from the slot for the answer.
 */
#include "components/webui/web_ui.h"

#include <fmt/format.h>

#include "components/webui/router.h"
#include "components/webui/web_ui_internal.h"

namespace zantry {
namespace {

constexpr const char* kWebUiBindHost = "127.0.0.1";

std::optional<std::string> running_web_ui_url(const std::optional<WebUiHandle>& slot) {
  if (!slot) return std::nullopt;
  return web_ui_url(*slot);
}

// Replaces (and so shuts down) a handle already stored.
void store_web_ui_handle(std::optional<WebUiHandle>& slot, WebUiHandle handle) {
  slot.reset();
  slot.emplace(std::move(handle));
}

void shutdown_web_ui(WebUiHandle& handle) {
  // std::exchange empties the field before sending, so a later shutdown through this handle finds
  // nothing to send.
  if (auto sender = std::exchange(handle.shutdown, std::nullopt)) sender->send();
}

}  // namespace

std::string web_ui_url(const WebUiHandle& handle) {
  return fmt::format("http://{}:{}", kWebUiBindHost, handle.addr.port);
}

std::expected<OpenedWebUi, std::string> open_web_ui_server(const WebUiSlotAccess& with_slot,
                                                           std::shared_ptr<FieldStatusSource> source,
                                                           const BrowserOpener& open_browser,
                                                           const WebUiOptions& options) {
  std::optional<std::string> url;
  with_slot([&](std::optional<WebUiHandle>& slot) { url = running_web_ui_url(slot); });
  if (url) {
    source.reset();  // a server runs already: nothing is bound
  } else {
    auto listener = choose_listener(options.bind);
    if (!listener) return std::unexpected(write_bind_failure(listener.error()));
    auto address = local_address(listener->get());
    if (!address) return std::unexpected(write_bind_failure(address.error()));

    auto [sender, receiver] = make_shutdown_channel();
    auto served = webui_serve_task(std::move(*listener), build_router(std::move(source)), std::move(receiver),
                                   options.limits);
    WebUiHandle handle(std::move(sender), *address, std::move(served));
    std::string own_url = web_ui_url(handle);

    with_slot([&](std::optional<WebUiHandle>& slot) {
      // This is checked again because the slot was unlocked while binding, so a concurrent call
      // may have stored its handle meanwhile.
      url = running_web_ui_url(slot);
      if (url) {
        // Another call stored its server while this one was binding. This one was
        // never announced, so it simply ends.
        shutdown_web_ui(handle);
      } else {
        store_web_ui_handle(slot, std::move(handle));
        url = std::move(own_url);
      }
    });
  }

  if (auto failure = open_browser(*url))
    return std::unexpected(fmt::format("failed to open browser: {}", *failure));

  std::uint16_t port = 0;
  // The port comes from the stored handle, not from this call's bind, so a losing call reports the
  // winner's port; it stays 0 if the slot is empty by now.
  with_slot([&](std::optional<WebUiHandle>& slot) {
    if (slot) port = slot->addr.port;
  });
  return OpenedWebUi{.url = std::move(*url), .port = port, .bind_host = kWebUiBindHost};
}

}  // namespace zantry
