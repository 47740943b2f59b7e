/*
 * Assembles the application context from fixed values: the window configuration and package
 * identity, the embedded assets handed in, the default icon, and the access authority. The
 * authority's rules are resolved from the plugin manifests just before it is constructed.
 */
#include "apps/desktop/native/context/app_context.h"

namespace zantry {

namespace {

// Turns a failed parse of a fixed text into a ContextCreationError whose message starts with
// `what`.
template <typename T>
T parsed(std::expected<T, std::string> r, std::string_view what) {
  if (!r) throw ContextCreationError(std::string(what) + ": " + r.error());
  return std::move(*r);
}

}  // namespace

AppContext build_app_context(AssetTable assets) {
  AppConfig config;
  config.product_name = "Zantry";
  config.version = std::string(app_version());
  config.identifier = "com.melvo.zantry";
  config.windows.push_back(main_window_options());
  config.dev_url = parsed(parse_absolute_url("http://localhost:1420/"), "development URL");
  config.frontend_dist = "../dist";
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png",
                  "icons/icon.ico"};

  PackageInfo package;
  package.name = "Zantry";
  package.version = parsed(parse_semver(app_version()), "version");
  package.description = "Zantry desktop shell (WebKitGTK+React)";
  package.package_name = "zantry-desktop";

  PermissionManifests manifests = permission_manifests();
  CommandRules allowed = resolve_main_window_rules(manifests);
  // There are no denied commands, and false lets commands without the plugin prefix pass unchecked
  // from the own page.
  AccessAuthority access(std::move(manifests), std::move(allowed), {}, false);

  return AppContext{std::move(config),     std::move(package), std::move(assets),
                    default_window_icon(), std::move(access),  std::nullopt};
}

}  // namespace zantry
