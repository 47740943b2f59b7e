// The Windows executable resources of the program, made from its own data: the window
// icon as one 32x32 RGBA PNG in a one-image icon file, the application manifest (common
// controls 6, no execution level) and the resource script (icon group 32512, the
// version block, the manifest) that names the other two relative to its own folder.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/context/app_context.h"

namespace zantry {

struct WinResourceFiles {
  std::vector<std::uint8_t> ico;  // zantry.ico
  std::string manifest;           // zantry.manifest
  std::string rc;                 // zantry.rc
};

// The three files for `version` with `icon`. Fails with "version {} does not fit a
// Windows fixed version" when it is no x.y.z of 16-bit numbers (a pre-release or build
// tag has no room there), or "cannot compress the icon image".
[[nodiscard]] std::expected<WinResourceFiles, std::string> win_resource_files(std::string_view version,
                                                                              const IconImage& icon);

}  // namespace zantry
