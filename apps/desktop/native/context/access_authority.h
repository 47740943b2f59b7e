// Which plugin commands the windows may call: the rules resolved from the grant of the
// window "main", beside the manifests they came from. Built once, then read-only: the
// check is const and safe from any thread without a lock.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/native/context/glob_pattern.h"
#include "apps/desktop/native/context/permissions.h"

namespace zantry {

struct CommandRule {
  std::optional<std::size_t> scope_ref;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<GlobPattern> remote_url;  // outside pages it also holds for
  bool operator==(const CommandRule&) const = default;
};

using CommandRules = std::map<std::string, std::vector<CommandRule>, std::less<>>;

// Where a call comes from: the application's own page, or an outside page at `url`.
struct CallOrigin {
  bool own_page = true;
  std::string url;
  static CallOrigin own() { return {}; }
  static CallOrigin outside(std::string url) { return {false, std::move(url)}; }
};

struct AccessDenied {
  std::string detail;  // "Command {} not allowed by ACL"
};

// The text the page is answered with.
[[nodiscard]] std::string message(const AccessDenied& denied);

class AccessAuthority {
 public:
  AccessAuthority(PermissionManifests manifests, CommandRules allowed, CommandRules denied,
                  bool app_commands_listed);

  // Checks one call of `command` (as the page named it). Commands without the
  // "plugin:" prefix from the application's own pages pass unchecked, as does the
  // shell's internal channel fetch from any page; anything else needs a rule under its
  // key whose origin fits and whose window or web-view pattern matches. Gives the
  // matching rules (empty for an unchecked pass), or the refusal naming `command`.
  [[nodiscard]] std::expected<std::vector<const CommandRule*>, AccessDenied> check(
      std::string_view command, std::string_view window_label, std::string_view webview_label,
      const CallOrigin& origin) const;

  const PermissionManifests& permission_manifests() const { return manifests_; }
  const CommandRules& allowed_commands() const { return allowed_; }
  const CommandRules& denied_commands() const { return denied_; }
  // The scope tables: no rule of this program has a scope, so both stay empty.
  const std::map<std::size_t, nlohmann::json>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, nlohmann::json, std::less<>>& global_scopes() const { return global_scopes_; }
  bool app_commands_listed() const { return app_commands_listed_; }

 private:
  PermissionManifests manifests_;
  CommandRules allowed_;
  CommandRules denied_;
  std::map<std::size_t, nlohmann::json> command_scopes_;
  std::map<std::string, nlohmann::json, std::less<>> global_scopes_;
  bool app_commands_listed_ = false;
};

// The grant of the window "main" (the default sets of "core" and "shell") resolved
// against `manifests`: one rule for the window pattern "main" per reachable command.
// Throws ContextCreationError if a set names something the manifests lack.
CommandRules resolve_main_window_rules(const PermissionManifests& manifests);

}  // namespace zantry
