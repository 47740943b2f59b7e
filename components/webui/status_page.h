// The server-rendered status page: one HTML document from a FieldStatus, with its
// stylesheet and the script that refreshes pills and tables every 2 s from the JSON
// path. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "components/webui/field_status.h"

namespace zantry {

std::string render_status_page(const FieldStatus& status);

}  // namespace zantry
