// The update page's address rule, reached from outside only by the tests.
#pragma once

#include <string_view>

namespace zantry {

// Whether the address may go to the system's handler: an absolute http:// or https://
// address (scheme in any case) with a host and no blanks or control characters.
[[nodiscard]] bool is_web_address(std::string_view url);

}  // namespace zantry
