// Not for callers outside the component: the steps of the check, exposed for its tests.
#pragma once

#include <string>
#include <string_view>

#include "components/update/https_get.h"
#include "components/update/latest_manifest.h"
#include "components/update/update_check.h"

namespace zantry {

// The built-in addresses, on the download base and the web-site base set at build time.
std::string manifest_url();
std::string default_package_url();

// Fetches and reads the manifest at `url`. `options` exists for tests (their own
// certificate authority and shorter time-outs); the program uses the defaults.
UpdateInfo fetch_update_info(std::string_view current_version, std::string_view url,
                             const HttpsOptions& options = {});

// The checked record of a manifest, with update_available still false.
UpdateInfo update_info_from_manifest(std::string_view current_version, const LatestManifest& manifest);

// The trimmed page if not blank, else the trimmed package address if not blank, else
// the product page.
std::string manifest_download_url(const LatestManifest& manifest);

}  // namespace zantry
