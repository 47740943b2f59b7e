// The server-rendered status page: one HTML document from a FieldStatus, with its
// stylesheet and the script that refreshes pills and tables every 2 s from the JSON
// path. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "components/webui/field_status.h"

namespace zantry {

// "&" first (so the later entities stay intact), then "<", ">" and the double quote.
// The apostrophe is left as it is.
std::string escape_html(std::string_view text);

std::string render_lease_rows(const std::vector<FieldLeaseRow>& rows);
std::string render_scan_rows(const std::vector<FieldScanRow>& rows, bool with_manufacturer);

std::string render_status_page(const FieldStatus& status);

}  // namespace zantry
