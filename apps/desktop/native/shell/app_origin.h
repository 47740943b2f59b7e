// The application's own origin and the navigation rule of its window: pages come from
// the shell's own scheme on the host "localhost"; every other origin is refused.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zantry::shell {

inline constexpr std::string_view kAppScheme = "zantry";
inline constexpr std::string_view kAppOrigin = "zantry://localhost";

// The address of a page of the application's own files ("index.html" → "zantry://localhost/index.html").
[[nodiscard]] std::string app_page_uri(std::string_view page);

// True for an address of the application's own origin (exact scheme and host, no port,
// no user part).
[[nodiscard]] bool is_app_uri(std::string_view uri);

// Whether a frame of the window may navigate to `uri`: the application's own origin, or
// an empty document ("about:blank", "about:srcdoc"), which carries nothing from outside.
[[nodiscard]] bool navigation_allowed(std::string_view uri);

// Whether "plugin:shell|open" opens `url`: an http, https, mailto or tel address.
[[nodiscard]] bool openable_address(std::string_view url);

}  // namespace zantry::shell
