// The naming rules behind the manifests, reached from outside only by the tests.
#pragma once

#include <string>
#include <string_view>

namespace zantry {

// Our shell's own name. It forms the shell-version command and the channel-fetch command.
inline constexpr std::string_view kShellName = "testa";

// "allow-set-icon" -> "set_icon": the one command a permission of that name governs.
[[nodiscard]] std::string command_of_permission(std::string_view identifier);

}  // namespace zantry
