// Not for callers outside the platform: the replace with the temporary names it tries
// given by the caller, so that its tests can put something at those names first.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace zantry::platform {

// replace_file, taking each temporary name to try from `next_name` (beside `target`);
// EEXIST once `next_name` has given kMaxTemporaryNames names that were all taken.
inline constexpr int kMaxTemporaryNames = 100;
[[nodiscard]] std::expected<void, std::error_code> replace_file_named(
    const std::filesystem::path& target, std::string_view bytes,
    const std::function<std::filesystem::path()>& next_name);

}  // namespace zantry::platform
