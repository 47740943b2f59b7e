// The one form of an operating-system error in messages and log lines:
// "{system message} (os error {code})".
#pragma once

#include <string>

namespace zantry {

std::string os_error_text(int errnum);

// os_error_text of the current errno.
std::string last_os_error_text();

}  // namespace zantry
