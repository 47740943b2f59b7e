// Not for callers outside the commands: the dispatcher's table as its tests and the
// fuzzer read it.
#pragma once

#include <span>
#include <string_view>

namespace zantry {

// Every command name of the table, in the table's order, each once.
[[nodiscard]] std::span<const std::string_view> command_names();

}  // namespace zantry
