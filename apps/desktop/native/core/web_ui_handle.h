// The handle of the running local status server, as the application state keeps it.
// Stands in until the status-page component provides its own handle type.
#pragma once

namespace zantry {

struct WebUiHandle {};

}  // namespace zantry
