// The scripts the shell adds to the application's pages, in the top frame, before any
// page script runs.
//
// The bridge defines `window.__ZANTRY_SHELL__.invoke(command, args, options)`: it posts
// the call to the native message channel with this launch's token and returns a promise
// of the decoded answer that rejects with the plain message string (never an Error).
// The link rule turns a click on an outside link opened in a new window into a call of
// the URL-opening plugin instead of a navigation.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zantry::shell {

// The name of the script message channel the bridge posts to.
inline constexpr std::string_view kMessageChannel = "zantry";

// Where a token's bytes come from. As getrandom(2): fills the start of the buffer and
// returns how many bytes it filled, or -1 with errno set.
using RandomSource = std::function<ssize_t(std::span<std::uint8_t> buffer)>;

// The kernel's generator.
[[nodiscard]] RandomSource kernel_random();

// A fresh random token for one launch (32 hex digits from `source`). Fails with
// "no random bytes for the bridge token: {}" and the system's reason when the source
// gives none: a guessable token would let any frame call the bridge, so the shell does
// not start without one.
[[nodiscard]] std::expected<std::string, std::string> new_launch_token(
    const RandomSource& source = kernel_random());

[[nodiscard]] std::string bridge_script(std::string_view token);
[[nodiscard]] std::string link_rule_script();

// Only for a window under automation. A driver's screenshot waits for the page's next
// painted frame, and with software rendering an idle page paints none, so the screenshot
// would wait until something on the page changes. This repaints one transparent pixel
// ten times a second, so a frame always follows soon.
[[nodiscard]] std::string automation_frames_script();

}  // namespace zantry::shell
