// The product's version: the project's one version setting, fixed by the build.
#pragma once

#include <string_view>

namespace zantry {

std::string_view app_version();

}  // namespace zantry
