/*
 * Opens the status server through open_web_ui_server. It passes a status source that shares the
 * state, a callback that runs a function on the locked web_ui slot, and a browser opener built on
 * seams.open_url. The server's result becomes a WebUiInfo, and its error text passes through
 * unchanged.
 */
#include "apps/desktop/native/core/web_ui_command.h"

#include "apps/desktop/native/core/field_status_source.h"

namespace zantry {

std::expected<WebUiInfo, std::string> open_web_ui(const std::shared_ptr<AppState>& state,
                                                  const CoreSeams& seams, const WebUiOptions& options) {
  auto source = std::make_shared<AppFieldStatusSource>(state, seams);
  auto with_slot = [&state](const std::function<void(std::optional<WebUiHandle>&)>& f) {
    auto slot = state->web_ui.lock();
    f(*slot);
  };
  auto open_browser = [&seams](const std::string& url) -> std::optional<std::string> {
    auto opened = seams.open_url(url);
    // Here nullopt means the browser opened, and a string is the opener's error.
    if (!opened) return opened.error();
    return std::nullopt;
  };
  auto opened = open_web_ui_server(with_slot, std::move(source), open_browser, options);
  if (!opened) return std::unexpected(opened.error());
  return WebUiInfo{
      .url = std::move(opened->url), .port = opened->port, .bind_host = std::move(opened->bind_host)};
}

}  // namespace zantry
