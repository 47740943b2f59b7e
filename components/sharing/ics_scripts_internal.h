// Not for callers outside the component: the quoting of script values, exposed for its tests.
#pragma once

#include <string>
#include <string_view>

#include "components/sharing/ics_scripts.h"

namespace zantry {

// Doubles every single-quote character PowerShell knows (U+0027, U+2018, U+2019,
// U+201A, U+201B) so the text stands literally between single quotes.
std::string ps_quote(std::string_view text);

}  // namespace zantry
