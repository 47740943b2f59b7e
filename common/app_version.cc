/*
 * Returns the version text that the build defines as ZANTRY_APP_VERSION; compiling without that
 * definition stops with an error.
 */
#include "common/app_version.h"

#ifndef ZANTRY_APP_VERSION
#error "ZANTRY_APP_VERSION must come from the build (the project's one version setting)"
#endif

namespace zantry {

std::string_view app_version() { return ZANTRY_APP_VERSION; }

}  // namespace zantry
