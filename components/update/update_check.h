// The update check: fetches the latest release's manifest over HTTPS and compares its
// version with the running one. It installs nothing and never fails for the caller: a
// failed check gives the not-checked record and one "[update] check skipped: {}" line
// on standard error.
//
// A check blocks its thread up to the time-outs (each redirect counted anew), so run it
// off the application lock. Checks share no state; two may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zantry {

struct UpdateInfo {
  bool update_available = false;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::optional<std::string> page_url;
  std::optional<std::string> dmg_url;
  bool checked = false;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The product page, on the web-site base set at build time.
std::string product_page_url();

// Fetches and reads the manifest at the built-in address.
UpdateInfo run_update_check(std::string_view current_version);

UpdateInfo update_info_unchecked(std::string_view current_version);

// The given address trimmed when it is not blank, else the product page.
std::string update_page_url(std::optional<std::string_view> url);

}  // namespace zantry
