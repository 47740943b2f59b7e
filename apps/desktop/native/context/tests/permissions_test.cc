/*
 * Checks the generated permission manifests: eleven keyed manifests, their permission and
 * default-set counts, and how each allow/deny pair maps to exactly one command. It also checks
 * that identifiers iterate in byte order with every allow- name ahead of every deny- name. Default
 * sets keep the order they were given in, and lookups match whole identifiers only. The manifests
 * are built once and shared, and the manifest() and identifiers() helpers read them by key and in
 * map order.
 */
#include "apps/desktop/native/context/permissions.h"
#include "apps/desktop/native/context/permissions_internal.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zantry {
namespace {

using ::testing::ElementsAre;

const PermissionManifests& manifests() {
  // Built on first use and kept for the process, so every test iterates the same map.
  static const PermissionManifests* m = new PermissionManifests(permission_manifests());
  return *m;
}

const PermissionManifest& manifest(std::string_view key) {
  // A missing key is recorded as a test failure.
  auto it = manifests().find(key);
  EXPECT_NE(it, manifests().end()) << key;
  return it->second;
}

std::vector<std::string> identifiers(const PermissionManifest& m) {
  std::vector<std::string> ids;
  // The identifiers are collected in the map's iteration order, which the ordering test below
  // relies on.
  for (const auto& [id, p] : m.permissions) ids.push_back(id);
  return ids;
}

TEST(PermissionManifests, ElevenManifestsInKeyOrderWithTheirCounts) {
  struct Row {
    std::string_view key;
    std::size_t permissions, defaults;
  };
  // Rows are in key order. "core" has no permissions of its own, only a default set of nine other
  // sets. The permission counts sum to 0+30+8+10+44+16+2+24+36+156+10 = 336.
  const std::vector<Row> rows{{"core", 0, 9},           {"core:app", 30, 8},   {"core:event", 8, 4},
                              {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},
                              {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
                              {"core:window", 156, 28}, {"shell", 10, 1}};
  ASSERT_EQ(manifests().size(), rows.size());
  std::size_t i = 0, total = 0;
  for (const auto& [key, m] : manifests()) {
    EXPECT_EQ(key, rows[i].key);
    EXPECT_EQ(m.permissions.size(), rows[i].permissions) << key;
    ASSERT_TRUE(m.default_set.has_value()) << key;
    EXPECT_EQ(m.default_set->members.size(), rows[i].defaults) << key;
    EXPECT_EQ(m.default_set->identifier, "default") << key;
    EXPECT_EQ(m.default_set->description, "") << key;
    EXPECT_TRUE(m.permission_sets.empty()) << key;
    EXPECT_FALSE(m.global_scope_schema.has_value()) << key;
    total += m.permissions.size();
    ++i;
  }
  EXPECT_EQ(total, 336u);
}

TEST(PermissionManifests, EveryPermissionGovernsExactlyItsOneCommand) {
  for (const auto& [key, m] : manifests()) {
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.description.has_value()) << id;
      EXPECT_FALSE(p.scope.allow.has_value()) << id;
      EXPECT_FALSE(p.scope.deny.has_value()) << id;
      EXPECT_FALSE(p.platforms.has_value()) << id;
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& filled = allow ? p.commands.allow : p.commands.deny;
      const auto& empty = allow ? p.commands.deny : p.commands.allow;
      EXPECT_THAT(filled, ElementsAre(command_of_permission(id))) << id;
      EXPECT_TRUE(empty.empty()) << id;
      // Every name comes as a pair.
      std::string twin = allow ? "deny-" + id.substr(6) : "allow-" + id.substr(5);
      EXPECT_TRUE(m.permissions.contains(twin)) << id;
    }
  }
}

TEST(PermissionManifests, NamesMapToCommands) {
  struct Case {
    std::string_view key, id;
    std::vector<std::string> allow, deny;
  };
  // The command is the identifier without its prefix, with hyphens turned into underscores;
  // "allow-remove-at" gives "remove_at".
  const std::vector<Case> cases{
      {"core:menu", "allow-remove-at", {"remove_at"}, {}},
      {"core:tray", "deny-set-show-menu-on-left-click", {}, {"set_show_menu_on_left_click"}},
      {"core:window", "allow-set-visible-on-all-workspaces", {"set_visible_on_all_workspaces"}, {}},
      {"core:webview", "deny-internal-toggle-devtools", {}, {"internal_toggle_devtools"}},
      {"shell", "allow-open", {"open"}, {}},
      {"shell", "deny-open", {}, {"open"}},
      {"core:app", "allow-testa-version", {"testa_version"}, {}},
  };
  for (const Case& c : cases) {
    const auto& perms = manifest(c.key).permissions;
    auto it = perms.find(c.id);
    ASSERT_NE(it, perms.end()) << c.id;
    EXPECT_EQ(it->second.commands.allow, c.allow) << c.id;
    EXPECT_EQ(it->second.commands.deny, c.deny) << c.id;
  }
}

TEST(PermissionManifests, IterationIsByteOrder) {
  struct Case {
    std::string_view key;
    std::vector<std::string_view> in_order;
  };
  // Each pair shows byte order, not a natural one. A prefix sorts before its extension, as with
  // "allow-remove" before "allow-remove-at". The '-' byte sorts before letters, so "max-size"
  // comes before "maximizable" and "window-menu" before "windows-menu".
  const std::vector<Case> cases{
      {"core:menu", {"allow-remove", "allow-remove-at"}},
      {"core:menu", {"allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"}},
      {"core:menu", {"allow-is-checked", "allow-is-enabled", "allow-items"}},
      {"core:tray",
       {"allow-set-icon", "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-menu"}},
      {"core:window", {"allow-is-maximizable", "allow-is-maximized"}},
      {"core:window", {"allow-set-focus", "allow-set-focusable"}},
      {"core:window", {"allow-set-title", "allow-set-title-bar-style"}},
      {"core:window", {"allow-set-size", "allow-set-size-constraints"}},
      {"core:window", {"allow-set-max-size", "allow-set-maximizable"}},
      {"core:app", {"allow-supports-multiple-windows", "allow-testa-version", "allow-version"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids = identifiers(manifest(c.key));
    std::size_t last = 0;
    for (std::string_view id : c.in_order) {
      auto it = std::find(ids.begin(), ids.end(), id);
      ASSERT_NE(it, ids.end()) << id;
      std::size_t at = static_cast<std::size_t>(it - ids.begin());
      EXPECT_GE(at, last) << id;
      last = at;
    }
  }
  for (const auto& [key, m] : manifests()) {
    std::vector<std::string> ids = identifiers(m);
    auto first_deny =
        std::find_if(ids.begin(), ids.end(), [](const std::string& s) { return s.starts_with("deny-"); });
    EXPECT_TRUE(std::all_of(first_deny, ids.end(), [](const std::string& s) {
      return s.starts_with("deny-");
    })) << key;
    // "allow-" sorts before "deny-" and every name has a twin, so the deny names start exactly
    // halfway. For shell's 10 identifiers, the first deny is at index 5.
    EXPECT_EQ(first_deny - ids.begin(), static_cast<std::ptrdiff_t>(ids.size() / 2)) << key;
  }
  EXPECT_THAT(identifiers(manifest("core:resources")), ElementsAre("allow-close", "deny-close"));
  EXPECT_THAT(identifiers(manifest("shell")),
              ElementsAre("allow-execute", "allow-kill", "allow-open", "allow-spawn", "allow-stdin-write",
                          "deny-execute", "deny-kill", "deny-open", "deny-spawn", "deny-stdin-write"));
}

TEST(PermissionManifests, DefaultSetsKeepTheirGivenOrder) {
  EXPECT_THAT(manifest("core").default_set->members,
              ElementsAre("core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"));
  // This order is the one the set was given in, not sorted; "allow-version" precedes "allow-name".
  EXPECT_THAT(manifest("core:app").default_set->members,
              ElementsAre("allow-version", "allow-name", "allow-testa-version", "allow-identifier",
                          "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                          "allow-supports-multiple-windows"));
  EXPECT_EQ(manifest("core:menu").default_set->members.front(), "allow-new");
  EXPECT_EQ(manifest("core:path").default_set->members.front(), "allow-resolve-directory");
  EXPECT_THAT(std::vector(manifest("core:window").default_set->members.begin(),
                          manifest("core:window").default_set->members.begin() + 3),
              ElementsAre("allow-get-all-windows", "allow-scale-factor", "allow-inner-position"));
  EXPECT_EQ(manifest("core:webview").default_set->members.back(), "allow-internal-toggle-devtools");
  EXPECT_THAT(manifest("core:resources").default_set->members, ElementsAre("allow-close"));
  EXPECT_THAT(manifest("shell").default_set->members, ElementsAre("allow-open"));

  // Every member of a plugin's set is one of its own "allow-" permissions; no "deny-".
  for (const auto& [key, m] : manifests()) {
    if (key == "core") continue;
    for (const std::string& member : m.default_set->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
      EXPECT_TRUE(m.permissions.contains(member)) << key << " " << member;
    }
  }
  // "core" names only sets that exist.
  for (const std::string& member : manifest("core").default_set->members) {
    EXPECT_TRUE(member.ends_with(":default")) << member;
    // Dropping the 8 characters of ":default" leaves the manifest key, so "core:path:default"
    // gives "core:path", which must exist.
    EXPECT_TRUE(manifests().contains(member.substr(0, member.size() - 8))) << member;
  }
}

TEST(PermissionManifests, LookupIsByWholeIdentifier) {
  // In each pair, one identifier is a prefix of, or contained in, the other. Distinct command
  // lists show that lookup never falls back to a partial match.
  const std::vector<std::pair<std::string_view, std::pair<std::string_view, std::string_view>>> pairs{
      {"core:window", {"allow-set-size", "allow-set-size-constraints"}},
      {"core:window", {"allow-theme", "allow-set-theme"}},
      {"core:webview", {"allow-create-webview", "allow-create-webview-window"}},
      {"core:tray", {"allow-set-icon", "allow-set-icon-as-template"}},
      {"core:menu", {"allow-remove", "allow-remove-at"}},
      {"core:menu", {"allow-text", "allow-set-text"}},
  };
  for (const auto& [key, ids] : pairs) {
    const auto& perms = manifest(key).permissions;
    ASSERT_TRUE(perms.contains(ids.first) && perms.contains(ids.second)) << ids.first;
    EXPECT_NE(perms.find(ids.first)->second.commands, perms.find(ids.second)->second.commands) << ids.first;
  }
  EXPECT_FALSE(manifests().contains("core:shell"));
  EXPECT_FALSE(manifests().contains("window"));
  EXPECT_FALSE(manifest("core:window").permissions.contains("allow-set"));
  EXPECT_FALSE(manifest("core:window").permissions.contains("allow-set-size-"));
  EXPECT_EQ(manifests().size(), 11u);
}

TEST(PermissionNames, CommandAndPluginNames) {
  EXPECT_EQ(command_of_permission("allow-set-icon-with-as-template"), "set_icon_with_as_template");
  EXPECT_EQ(command_of_permission("deny-close"), "close");
  // plugin_name drops a leading "core:" and leaves other keys unchanged.
  EXPECT_EQ(plugin_name("core:window"), "window");
  EXPECT_EQ(plugin_name("shell"), "shell");
  EXPECT_EQ(std::string(kShellVersionCommand), std::string(kShellName) + "_version");
}

}  // namespace
}  // namespace zantry
