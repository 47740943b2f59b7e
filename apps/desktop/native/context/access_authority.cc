/*
 * Decides whether a page may call a command, and builds the allowed table that this check reads
 * from the plugin manifests. The startup code resolves the grant of window "main" with
 * resolve_main_window_rules and then constructs the authority once. After that, check only reads
 * its maps, returning either the rules that fit or a refusal.
 */
#include "apps/desktop/native/context/access_authority.h"
#include "apps/desktop/native/context/access_authority_internal.h"

#include <fmt/format.h>

#include "apps/desktop/native/context/app_context.h"

namespace zantry {

namespace {

// "plugin:" + plugin name + "|" + command.
std::string command_key(std::string_view manifest_key, std::string_view command) {
  // Builds the key in the same form that check receives from the page, so table lookups compare
  // like with like.
  return fmt::format("plugin:{}|{}", plugin_name(manifest_key), command);
}

}  // namespace

std::string message(const AccessDenied& denied) { return denied.detail; }

AccessAuthority::AccessAuthority(PermissionManifests manifests, CommandRules allowed, CommandRules denied,
                                 bool app_commands_listed)
    : manifests_(std::move(manifests)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      app_commands_listed_(app_commands_listed) {}

namespace {

// A call from the own page fits only a rule without a remote URL, and an outside call needs a rule
// whose remote pattern matches its URL, so no rule fits both kinds of call.
bool origin_fits(const CommandRule& rule, const CallOrigin& origin) {
  if (origin.own_page) return !rule.remote_url.has_value();
  return rule.remote_url.has_value() && rule.remote_url->matches(origin.url);
}

// A match on either a web-view or a window pattern is enough. A rule with both lists empty never
// fits.
bool label_fits(const CommandRule& rule, std::string_view window, std::string_view webview) {
  for (const GlobPattern& p : rule.webviews) {
    if (p.matches(webview)) return true;
  }
  for (const GlobPattern& p : rule.windows) {
    if (p.matches(window)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<const CommandRule*>, AccessDenied> AccessAuthority::check(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  // The refusal names the command as the page wrote it.
  auto refused = [&] {
    return std::unexpected(AccessDenied{fmt::format("Command {} not allowed by ACL", command)});
  };
  const bool plugin = command.starts_with("plugin:");
  // Commands without the plugin prefix pass from the own page only when app_commands_listed_ is
  // false. From outside pages they fall through to the table.
  if (!plugin && origin.own_page && !app_commands_listed_) return std::vector<const CommandRule*>{};
  // The channel fetch passes from any origin, even before the deny list is consulted.
  if (command == kChannelFetchCommand) return std::vector<const CommandRule*>{};
  // The deny list is checked first, so a command that is both denied and allowed is refused.
  if (denied_.contains(command)) return refused();
  auto it = allowed_.find(command);
  if (it == allowed_.end()) return refused();
  std::vector<const CommandRule*> matching;
  // The returned pointers point into allowed_, which never changes after construction, so they
  // stay valid as long as the authority lives.
  for (const CommandRule& rule : it->second) {
    if (origin_fits(rule, origin) && label_fits(rule, window_label, webview_label)) matching.push_back(&rule);
  }
  if (matching.empty()) return refused();
  return matching;
}

CommandRules resolve_main_window_rules(const PermissionManifests& manifests) {
  // Every rule built here shares this one pattern.
  auto main = GlobPattern::parse("main");
  if (!main) throw ContextCreationError("window pattern \"main\": " + main.error());
  // No scope, window "main", no web-views and no remote URL: the rule fits only own-page calls
  // from the window labelled "main".
  const CommandRule rule{std::nullopt, {*main}, {}, std::nullopt};

  CommandRules rules;
  // A granted set: each member is a permission of its manifest or another manifest's set.
  auto grant = [&](auto& self, std::string_view manifest_key, const PermissionSet& set, int depth) -> void {
    // The depth limit stops sets that name each other from recursing forever; the ninth nested
    // level throws.
    if (depth > 8) throw ContextCreationError("permission sets nest too deep");
    const PermissionManifest& manifest = manifests.find(manifest_key)->second;
    for (const std::string& member : set.members) {
      // A member is first looked up as a permission of the current manifest. insert_or_assign
      // keeps one rule per command even when several sets grant that command.
      if (auto p = manifest.permissions.find(member); p != manifest.permissions.end()) {
        for (const std::string& command : p->second.commands.allow) {
          rules.insert_or_assign(command_key(manifest_key, command), std::vector<CommandRule>{rule});
        }
        continue;
      }
      // Otherwise the member reads "manifest:set", split at the last colon, so "net:basic" names
      // set "basic" of manifest "net". Without a colon it is an unknown permission.
      std::size_t colon = member.rfind(':');
      auto other = colon == std::string::npos ? manifests.end() : manifests.find(member.substr(0, colon));
      if (other == manifests.end()) throw ContextCreationError("unknown permission " + member);
      std::string_view set_id = std::string_view(member).substr(colon + 1);
      const PermissionManifest& target = other->second;
      // The set identifier is compared with the default set's identifier before the named sets are
      // searched.
      if (target.default_set && set_id == target.default_set->identifier) {
        self(self, other->first, *target.default_set, depth + 1);
      } else if (auto s = target.permission_sets.find(set_id); s != target.permission_sets.end()) {
        self(self, other->first, s->second, depth + 1);
      } else {
        throw ContextCreationError("unknown permission set " + member);
      }
    }
  };
  // Only these two manifests are granted, and each must have a default set.
  for (std::string_view key : {"core", "shell"}) {
    auto m = manifests.find(key);
    if (m == manifests.end() || !m->second.default_set)
      throw ContextCreationError(fmt::format("no manifest {}", key));
    grant(grant, m->first, *m->second.default_set, 0);
  }
  return rules;
}

}  // namespace zantry
