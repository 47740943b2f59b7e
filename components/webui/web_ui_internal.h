// Not for callers outside the component: the steps over a handle slot, exposed for its tests.
#pragma once

#include <optional>
#include <string>

#include "components/webui/web_ui.h"

namespace zantry {

inline constexpr const char* kWebUiBindHost = "127.0.0.1";

// "http://127.0.0.1:{port}", only the port taken from the handle.
std::string web_ui_url(const WebUiHandle& handle);
std::optional<std::string> running_web_ui_url(const std::optional<WebUiHandle>& slot);
// Replaces (and so shuts down) a handle already stored.
void store_web_ui_handle(std::optional<WebUiHandle>& slot, WebUiHandle handle);
void shutdown_web_ui(WebUiHandle& handle);

}  // namespace zantry
