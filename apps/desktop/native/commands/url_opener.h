// The opener of outside addresses that the program hands both to the shell (for
// "plugin:shell|open") and to the core (for the update page), so both open alike.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace zantry {

// Hands an address to the system's default handler (the browser for a web address);
// the error is the opener's own text.
using UrlOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

}  // namespace zantry
