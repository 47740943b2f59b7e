// The one command the access rules always let through, reached from outside only by the tests.
#pragma once

#include <string_view>

namespace zantry {

// The shell's internal command that fetches the data of its channel objects; the check
// always lets it through.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__testa_channel__|fetch";

}  // namespace zantry
