// Not for callers outside the component: the page's escaping and scan rows, exposed for its tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "components/webui/field_status.h"
#include "components/webui/status_page.h"

namespace zantry {

// "&" first (so the later entities stay intact), then "<", ">" and the double quote.
// The apostrophe is left as it is.
std::string escape_html(std::string_view text);

std::string render_scan_rows(const std::vector<FieldScanRow>& rows, bool with_manufacturer);

}  // namespace zantry
