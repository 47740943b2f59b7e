// The user's configuration folder, where the program keeps its own files.
//
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config when $HOME is an
// absolute path, else the home folder of the user's passwd entry + /.config.
// Reads the environment; safe on any thread that does not change it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zantry::platform {

// None when no absolute folder can be found.
std::optional<std::filesystem::path> user_config_dir();

// The choice itself, over given values (absent: not set).
std::optional<std::filesystem::path> choose_config_dir(std::optional<std::string_view> xdg_config_home,
                                                       std::optional<std::string_view> home,
                                                       std::optional<std::string_view> passwd_home);

}  // namespace zantry::platform
