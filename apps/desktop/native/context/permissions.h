// The permission manifests of the shell's plugins: for each plugin key ("core",
// "core:app", ..., "shell") the named permissions that allow or deny its commands and
// the plugin's default set. Built in memory from fixed data; read-only afterwards.
// Every map is ordered by byte-wise comparison of its keys.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zantry {

// The app plugin's command that answers our shell's version, named for the shell;
// "plugin:app|testa_version" sorts between "plugin:app|supports_multiple_windows" and
// "plugin:app|version".
inline constexpr std::string_view kShellVersionCommand = "testa_version";

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool operator==(const PermissionCommands&) const = default;
};

// Scopes are structured values; "absent" is not the same as an empty list.
struct PermissionScopes {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
  bool operator==(const PermissionScopes&) const = default;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  PermissionCommands commands;
  PermissionScopes scope;
  std::optional<std::vector<std::string>> platforms;
  bool operator==(const Permission&) const = default;
};

// A member is a permission of the same manifest ("allow-name") or another manifest's
// set ("core:path:default"); members keep the order given.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
  bool operator==(const PermissionSet&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::optional<nlohmann::json> global_scope_schema;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
};

using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// The eleven manifests.
PermissionManifests permission_manifests();

// The plugin part of a command key: the manifest key without its "core:" prefix.
std::string_view plugin_name(std::string_view manifest_key);

}  // namespace zantry
