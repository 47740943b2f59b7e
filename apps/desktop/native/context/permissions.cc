/*
 * Turns a fixed table of eleven plugin manifests into PermissionManifests. Each row gives a
 * manifest key, the command names it governs and its default-set members. permission_manifests
 * expands every name N into an "allow-N" and a "deny-N" permission, each governing the one command
 * that command_of_permission derives, and copies the default members unchanged. Named permission
 * sets stay empty and no manifest gets a global scope schema. The table is built on first use and
 * then shared.
 */
#include "apps/desktop/native/context/permissions.h"
#include "apps/desktop/native/context/permissions_internal.h"

#include <array>
#include <initializer_list>

namespace zantry {

namespace {

// One manifest as data: the names N whose "allow-N" and "deny-N" it holds, and the
// members of its default set in their given (unsorted) order.
struct ManifestData {
  // The manifest key, e.g. "core:window"; plugin_name drops its "core:" prefix.
  std::string_view key;
  // Command names in hyphen form; each one yields two permissions. Empty for "core", which holds
  // only a default set.
  std::initializer_list<std::string_view> names;
  // Either permissions of this manifest ("allow-open") or other manifests' default sets
  // ("core:path:default"); only the "core" row uses the second form.
  std::initializer_list<std::string_view> defaults;
};

// The shell-version command's permission name, "testa-version".
constexpr std::string_view kShellVersionName = "testa-version";

// Built once, on the first call, as a function-local static. The array length must equal the
// number of rows. The literal "allow-testa-version" in the core:app defaults has to spell the same
// name as kShellVersionName, or the default set would name a permission that the expansion never
// creates.
const std::array<ManifestData, 11>& manifest_data() {
  static const std::array<ManifestData, 11> kData{{
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app-hide", "app-show", "bundle-type", "default-window-icon", "fetch-data-store-identifiers",
        "identifier", "name", "register-listener", "remove-data-store", "remove-listener", "set-app-theme",
        "set-dock-visibility", "supports-multiple-windows", kShellVersionName, "version"},
       {"allow-version", "allow-name", "allow-testa-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event",
       {"emit", "emit-to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from-bytes", "from-path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append",
        "create-default",
        "get",
        "insert",
        "is-checked",
        "is-enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove-at",
        "set-accelerator",
        "set-as-app-menu",
        "set-as-help-menu-for-nsapp",
        "set-as-window-menu",
        "set-as-windows-menu-for-nsapp",
        "set-checked",
        "set-enabled",
        "set-icon",
        "set-text",
        "text"},
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is-absolute", "join", "normalize", "resolve", "resolve-directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get-by-id", "new", "remove-by-id", "set-icon", "set-icon-as-template", "set-icon-with-as-template",
        "set-menu", "set-show-menu-on-left-click", "set-temp-dir-path", "set-title", "set-tooltip",
        "set-visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear-all-browsing-data", "create-webview", "create-webview-window", "get-all-webviews",
        "internal-toggle-devtools", "print", "reparent", "set-webview-auto-resize",
        "set-webview-background-color", "set-webview-focus", "set-webview-position", "set-webview-size",
        "set-webview-zoom", "webview-close", "webview-hide", "webview-position", "webview-show",
        "webview-size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window",
       {"activity-name",
        "available-monitors",
        "center",
        "close",
        "create",
        "current-monitor",
        "cursor-position",
        "destroy",
        "get-all-windows",
        "hide",
        "inner-position",
        "inner-size",
        "internal-toggle-maximize",
        "is-always-on-top",
        "is-closable",
        "is-decorated",
        "is-enabled",
        "is-focused",
        "is-fullscreen",
        "is-maximizable",
        "is-maximized",
        "is-minimizable",
        "is-minimized",
        "is-resizable",
        "is-visible",
        "maximize",
        "minimize",
        "monitor-from-point",
        "outer-position",
        "outer-size",
        "primary-monitor",
        "request-user-attention",
        "scale-factor",
        "scene-identifier",
        "set-always-on-bottom",
        "set-always-on-top",
        "set-background-color",
        "set-badge-count",
        "set-badge-label",
        "set-closable",
        "set-content-protected",
        "set-cursor-grab",
        "set-cursor-icon",
        "set-cursor-position",
        "set-cursor-visible",
        "set-decorations",
        "set-effects",
        "set-enabled",
        "set-focus",
        "set-focusable",
        "set-fullscreen",
        "set-icon",
        "set-ignore-cursor-events",
        "set-max-size",
        "set-maximizable",
        "set-min-size",
        "set-minimizable",
        "set-overlay-icon",
        "set-position",
        "set-progress-bar",
        "set-resizable",
        "set-shadow",
        "set-simple-fullscreen",
        "set-size",
        "set-size-constraints",
        "set-skip-taskbar",
        "set-theme",
        "set-title",
        "set-title-bar-style",
        "set-visible-on-all-workspaces",
        "show",
        "start-dragging",
        "start-resize-dragging",
        "theme",
        "title",
        "toggle-maximize",
        "unmaximize",
        "unminimize"},
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-activity-name",
        "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin-write"}, {"allow-open"}},
  }};
  return kData;
}

Permission make_permission(std::string identifier) {
  Permission p;
  const bool allow = identifier.starts_with("allow-");
  (allow ? p.commands.allow : p.commands.deny).push_back(command_of_permission(identifier));
  // The identifier is moved only after command_of_permission has read it above.
  p.identifier = std::move(identifier);
  return p;
}

}  // namespace

// Strips at most one prefix, "allow-" (6 characters) or "deny-" (5), then turns each "-" into "_":
// "deny-set-size" becomes "set_size". An identifier with neither prefix keeps its whole text, with
// only the hyphens replaced.
std::string command_of_permission(std::string_view identifier) {
  std::string_view name = identifier;
  if (name.starts_with("allow-")) {
    name.remove_prefix(6);
  } else if (name.starts_with("deny-")) {
    name.remove_prefix(5);
  }
  std::string command(name);
  for (char& c : command) {
    if (c == '-') c = '_';
  }
  return command;
}

// Only a leading "core:" is removed: "core:window" becomes "window" and "shell" stays "shell".
// "core" itself stays "core" because it lacks the colon.
std::string_view plugin_name(std::string_view manifest_key) {
  if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
  return manifest_key;
}

PermissionManifests permission_manifests() {
  PermissionManifests manifests;
  for (const ManifestData& data : manifest_data()) {
    PermissionManifest manifest;
    // Every default set gets the identifier "default" and an empty description. Its members keep
    // the table's order.
    manifest.default_set = PermissionSet{"default", "", {data.defaults.begin(), data.defaults.end()}};
    // Allow permissions for all names come first, then deny ones. The map orders them by key
    // regardless, so every "allow-" key sorts before every "deny-" key.
    for (std::string_view prefix : {"allow-", "deny-"}) {
      for (std::string_view name : data.names) {
        std::string identifier = std::string(prefix) + std::string(name);
        // insert_or_assign means a name listed twice still leaves one entry per prefix. For
        // example, the 15 core:app names give 30 permissions.
        manifest.permissions.insert_or_assign(identifier, make_permission(identifier));
      }
    }
    // The row keys are distinct, so each row yields its own map entry, eleven in all.
    manifests.insert_or_assign(std::string(data.key), std::move(manifest));
  }
  return manifests;
}

}  // namespace zantry
