// The window options as texts, for comparing option sets in the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/context/window_options.h"

namespace zantry {

// Every option as (the shell's name, its value as text), in the shell's order; absent
// values read "absent".
struct WindowOptionText {
  std::string_view name;
  std::string value;
  bool operator==(const WindowOptionText&) const = default;
};
[[nodiscard]] std::vector<WindowOptionText> describe_window_options(const WindowOptions& options);

}  // namespace zantry
