// The command names the access rules are built from, reached from outside only by the tests.
#pragma once

#include <string>
#include <string_view>

namespace zantry {

// The shell's internal command that fetches the data of its channel objects; the check
// always lets it through.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__testa_channel__|fetch";

// "plugin:" + plugin name + "|" + command.
[[nodiscard]] std::string command_key(std::string_view manifest_key, std::string_view command);

}  // namespace zantry
