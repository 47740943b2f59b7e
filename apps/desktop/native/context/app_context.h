// The application context: everything the shell is handed before it can start (identity,
// the window "main", the embedded front end, the default icon, the plugin manifests and
// access rules). Built once at start-up from fixed data by build_app_context, owned by
// the shell from then on and never changed, so any thread may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/desktop/native/context/access_authority.h"
#include "apps/desktop/native/context/asset_table.h"
#include "apps/desktop/native/context/semver.h"
#include "apps/desktop/native/context/url.h"
#include "apps/desktop/native/context/window_options.h"
#include "common/app_version.h"

namespace zantry {

struct AppConfig {
  std::string identifier;
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::vector<WindowOptions> windows;
  std::optional<Url> dev_url;                // development builds only
  std::optional<std::string> frontend_dist;  // relative to the native app's folder
  std::vector<std::string> icons;            // packaging only
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// 32 rows of 32 RGBA pixels, top row first; the bytes are static data, never copied.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The program's window icon: a light dot in a green ring on a dark background.
IconImage default_window_icon();

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  AssetTable assets;
  IconImage default_window_icon;
  AccessAuthority access;
  std::optional<std::vector<std::string>> page_scripts;  // absent
};

// A fixed text of the context that does not parse. Never thrown with this program's
// values; it ends start-up (see context_thread.h).
class ContextCreationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the record, taking over `assets`. Throws ContextCreationError when a fixed
// text does not parse; std::bad_alloc on exhausted memory.
AppContext build_app_context(AssetTable assets);

}  // namespace zantry
