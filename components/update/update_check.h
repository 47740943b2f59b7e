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

#include "components/update/https_get.h"
#include "components/update/latest_manifest.h"
#include "components/update/release_version.h"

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

// The built-in addresses, on the download base and the web-site base set at build time.
std::string manifest_url();
std::string default_package_url();
std::string product_page_url();

// fetch_update_info with the built-in manifest address.
UpdateInfo run_update_check(std::string_view current_version);

// Fetches and reads the manifest at `url`. `options` exists for tests (their own
// certificate authority and shorter time-outs); the program uses the defaults.
UpdateInfo fetch_update_info(std::string_view current_version, std::string_view url,
                             const HttpsOptions& options = {});

// The checked record of a manifest, with update_available still false.
UpdateInfo update_info_from_manifest(std::string_view current_version, const LatestManifest& manifest);

// The trimmed page if not blank, else the trimmed package address if not blank, else
// the product page.
std::string manifest_download_url(const LatestManifest& manifest);

UpdateInfo update_info_unchecked(std::string_view current_version);

// The given address trimmed when it is not blank, else the product page.
std::string update_page_url(std::optional<std::string_view> url);

}  // namespace zantry
