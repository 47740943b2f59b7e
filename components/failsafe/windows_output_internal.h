// Not for callers outside the component: the text helpers of the output readers, exposed for its tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "components/failsafe/windows_output.h"

namespace zantry {

// Lines split at "\n"; a "\r" just before it is dropped; a final "\n" adds no line.
std::vector<std::string_view> output_lines(std::string_view text);

// A route metric: unsigned 32-bit decimal, one leading "+" allowed; else 4294967295.
std::uint32_t route_metric(std::string_view column);

// The adapter blocks of `ipconfig /all`: a new block opens at an unindented line
// that, with trailing white space removed, is not empty, ends with ":" and holds no
// "."; a blank last block is dropped.
std::vector<std::vector<std::string_view>> ipconfig_blocks(std::string_view text);

}  // namespace zantry
