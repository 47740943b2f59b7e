// Not for callers outside the component: the maker table itself, exposed for its tests.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "components/scan/oui.h"

namespace zantry {

struct OuiRow {
  std::uint32_t key;  // first octet * 65536 + second * 256 + third
  std::uint8_t name;  // index into oui_names()
};

// The table itself, sorted strictly by key, and its maker names.
std::span<const OuiRow> oui_rows();
std::span<const std::string_view> oui_names();

}  // namespace zantry
