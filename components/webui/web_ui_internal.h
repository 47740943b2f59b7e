// Not for callers outside the component: the address a handle is reached at, exposed for its tests.
#pragma once

#include <string>

#include "components/webui/web_ui.h"

namespace zantry {

// "http://127.0.0.1:{port}", only the port taken from the handle.
std::string web_ui_url(const WebUiHandle& handle);

}  // namespace zantry
