// Opens an address with the user's default handler through GIO (never a shell). Serves
// both the shell's "plugin:shell|open" and the core's browser opening. Any thread.
#pragma once

#include <expected>
#include <string>

namespace zantry::shell {

// Success when the handler was started; otherwise GIO's error text.
[[nodiscard]] std::expected<void, std::string> open_with_default_handler(const std::string& url);

}  // namespace zantry::shell
