/*
 * Tests the access authority built from the real manifests and the main window's resolved rules,
 * and also hand-built rule sets. The tests check which plugin command keys the grant yields and a
 * table of calls by command, window label and page origin. They also check the rules a successful
 * check returns, and how web-view patterns, remote-URL rules, denials and listed application
 * commands change the verdict. The last test shows that resolving a grant that names a missing
 * permission or manifest throws ContextCreationError.
 */
#include "apps/desktop/native/context/access_authority.h"
#include "apps/desktop/native/context/access_authority_internal.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/desktop/native/context/app_context.h"

namespace zantry {
namespace {

const AccessAuthority& authority() {
  // Built on first use and shared by every test, it lives until the process ends. It has no denied
  // rules, and the false last argument leaves application commands unlisted.
  static const AccessAuthority* a = [] {
    PermissionManifests m = permission_manifests();
    CommandRules rules = resolve_main_window_rules(m);
    return new AccessAuthority(std::move(m), std::move(rules), {}, false);
  }();
  return *a;
}

TEST(ResolvedRules, NinetyThreeKeysInByteOrderOneRuleEachForTheWindowMain) {
  // Each key is "plugin:", the plugin name, "|" and a command. Together they are exactly the
  // commands named by the allow members of the reached default sets; shell, for example, gives
  // only "open" from its "allow-open".
  const std::vector<std::string_view> expected{
      "plugin:app|bundle_type",
      "plugin:app|identifier",
      "plugin:app|name",
      "plugin:app|register_listener",
      "plugin:app|remove_listener",
      "plugin:app|supports_multiple_windows",
      "plugin:app|testa_version",
      "plugin:app|version",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:image|from_bytes",
      "plugin:image|from_path",
      "plugin:image|new",
      "plugin:image|rgba",
      "plugin:image|size",
      "plugin:menu|append",
      "plugin:menu|create_default",
      "plugin:menu|get",
      "plugin:menu|insert",
      "plugin:menu|is_checked",
      "plugin:menu|is_enabled",
      "plugin:menu|items",
      "plugin:menu|new",
      "plugin:menu|popup",
      "plugin:menu|prepend",
      "plugin:menu|remove",
      "plugin:menu|remove_at",
      "plugin:menu|set_accelerator",
      "plugin:menu|set_as_app_menu",
      "plugin:menu|set_as_help_menu_for_nsapp",
      "plugin:menu|set_as_window_menu",
      "plugin:menu|set_as_windows_menu_for_nsapp",
      "plugin:menu|set_checked",
      "plugin:menu|set_enabled",
      "plugin:menu|set_icon",
      "plugin:menu|set_text",
      "plugin:menu|text",
      "plugin:path|basename",
      "plugin:path|dirname",
      "plugin:path|extname",
      "plugin:path|is_absolute",
      "plugin:path|join",
      "plugin:path|normalize",
      "plugin:path|resolve",
      "plugin:path|resolve_directory",
      "plugin:resources|close",
      "plugin:shell|open",
      "plugin:tray|get_by_id",
      "plugin:tray|new",
      "plugin:tray|remove_by_id",
      "plugin:tray|set_icon",
      "plugin:tray|set_icon_as_template",
      "plugin:tray|set_icon_with_as_template",
      "plugin:tray|set_menu",
      "plugin:tray|set_show_menu_on_left_click",
      "plugin:tray|set_temp_dir_path",
      "plugin:tray|set_title",
      "plugin:tray|set_tooltip",
      "plugin:tray|set_visible",
      "plugin:webview|get_all_webviews",
      "plugin:webview|internal_toggle_devtools",
      "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      "plugin:window|activity_name",
      "plugin:window|available_monitors",
      "plugin:window|current_monitor",
      "plugin:window|cursor_position",
      "plugin:window|get_all_windows",
      "plugin:window|inner_position",
      "plugin:window|inner_size",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|is_always_on_top",
      "plugin:window|is_closable",
      "plugin:window|is_decorated",
      "plugin:window|is_enabled",
      "plugin:window|is_focused",
      "plugin:window|is_fullscreen",
      "plugin:window|is_maximizable",
      "plugin:window|is_maximized",
      "plugin:window|is_minimizable",
      "plugin:window|is_minimized",
      "plugin:window|is_resizable",
      "plugin:window|is_visible",
      "plugin:window|monitor_from_point",
      "plugin:window|outer_position",
      "plugin:window|outer_size",
      "plugin:window|primary_monitor",
      "plugin:window|scale_factor",
      "plugin:window|scene_identifier",
      "plugin:window|theme",
      "plugin:window|title",
  };
  // 8 app + 4 event + 5 image + 22 menu + 8 path + 1 resources + 1 shell + 12 tray + 4 webview +
  // 28 window = 93, which matches the sizes of those default sets.
  ASSERT_EQ(expected.size(), 93u);
  std::vector<std::string_view> keys;
  std::map<std::string, int> per_plugin;
  for (const auto& [key, rules] : authority().allowed_commands()) {
    keys.push_back(key);
    // "plugin:" is 7 characters, so this takes the text up to "|": "plugin:window|title" gives
    // "window".
    ++per_plugin[key.substr(7, key.find('|') - 7)];
    ASSERT_EQ(rules.size(), 1u) << key;
    const CommandRule& r = rules[0];
    EXPECT_FALSE(r.scope_ref.has_value()) << key;
    ASSERT_EQ(r.windows.size(), 1u) << key;
    EXPECT_EQ(r.windows[0].text(), "main") << key;
    EXPECT_TRUE(r.webviews.empty()) << key;
    EXPECT_FALSE(r.remote_url.has_value()) << key;
  }
  // Comparing the whole vector also checks byte order, e.g. "supports_multiple_windows" <
  // "testa_version" < "version".
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"shell", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 28}}));
  // The grant resolves to allows only: no denials, no command or global scopes, and application
  // commands stay unlisted.
  EXPECT_TRUE(authority().denied_commands().empty());
  EXPECT_TRUE(authority().command_scopes().empty());
  EXPECT_TRUE(authority().global_scopes().empty());
  EXPECT_FALSE(authority().app_commands_listed());
}

// Who may call what: command x window label x own page or outside page.
TEST(AccessCheck, Table) {
  const std::string outside = "https://elsewhere.example/page";
  struct Case {
    std::string_view command;
    std::string_view window;
    bool own_page;
    bool allowed;
  };
  // The window pattern "main" matches only exactly, so "main-2", "other" and "" fail. Keys are
  // compared byte for byte, so a trailing space or "Window" fails too.
  const Case cases[] = {
      {"plugin:window|inner_size", "main", true, true},
      {"plugin:window|inner_size", "other", true, false},
      {"plugin:window|inner_size", "main-2", true, false},
      {"plugin:window|inner_size", "", true, false},
      {"plugin:window|inner_size", "main", false, false},
      {"plugin:shell|open", "main", true, true},
      {"plugin:shell|open", "main", false, false},
      {"plugin:app|testa_version", "main", true, true},
      {"plugin:app|version", "main", true, true},
      {"plugin:window|title", "main", true, true},
      // Commands no granted set reaches.
      {"plugin:window|set_title", "main", true, false},
      {"plugin:app|app_hide", "main", true, false},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:webview|create_webview", "main", true, false},
      {"plugin:webview|print", "main", true, false},
      {"plugin:window|create", "main", true, false},
      {"plugin:nothing|x", "main", true, false},
      {"plugin:window|inner_size ", "main", true, false},
      {"plugin:Window|inner_size", "main", true, false},
      // The application's own commands: unchecked from its own pages only.
      {"get_snapshot", "main", true, true},
      {"get_snapshot", "other", true, true},
      {"get_snapshot", "main", false, false},
      {"start_dhcp", "main", false, false},
      // The channel fetch is never checked.
      {kChannelFetchCommand, "main", true, true},
      {kChannelFetchCommand, "other", false, true},
  };
  for (const Case& c : cases) {
    CallOrigin origin = c.own_page ? CallOrigin::own() : CallOrigin::outside(outside);
    // The same label is passed as both the window and the web-view label.
    auto r = authority().check(c.command, c.window, c.window, origin);
    EXPECT_EQ(r.has_value(), c.allowed)
        << c.command << " from " << c.window << (c.own_page ? " own" : " outside");
    if (!r) {
      // Every refusal, whatever its cause, gives the same text naming the command.
      EXPECT_EQ(message(r.error()), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(AccessCheck, AnAllowedPluginCallGivesItsMatchingRule_AnAppCommandNone) {
  // A granted plugin call returns pointers to the matching stored rules themselves, here the
  // single rule under that key.
  auto plugin = authority().check("plugin:window|theme", "main", "main", CallOrigin::own());
  ASSERT_TRUE(plugin.has_value());
  ASSERT_EQ(plugin->size(), 1u);
  EXPECT_EQ((*plugin)[0], &authority().allowed_commands().at("plugin:window|theme")[0]);
  // An unlisted application command passes without any rule, so its list is empty. The same kind
  // of command from an outside page is refused below.
  auto app = authority().check("get_app_version", "main", "main", CallOrigin::own());
  ASSERT_TRUE(app.has_value());
  EXPECT_TRUE(app->empty());
  EXPECT_EQ(message(authority()
                        .check("get_snapshot", "main", "main", CallOrigin::outside("https://x.example/"))
                        .error()),
            "Command get_snapshot not allowed by ACL");
}

// Forms of rule this program's grant never produces: web-view labels, outside pages, denials.
TEST(AccessCheck, WebviewPatternsRemoteUrlsAndDenials) {
  auto pattern = [](std::string_view p) { return GlobPattern::parse(p).value(); };
  CommandRules allowed;
  // This rule is matched on the web-view label, the third argument: "side-1" passes whatever the
  // window is, while "main" fails.
  allowed["plugin:window|theme"] = {CommandRule{std::nullopt, {}, {pattern("side-*")}, std::nullopt}};
  // A rule tied to an outside URL pattern admits only outside pages whose URL matches it; the
  // app's own page does not match.
  allowed["plugin:window|title"] = {
      CommandRule{std::nullopt, {pattern("main")}, {}, pattern("https://docs.example/*")}};
  allowed["plugin:window|close"] = {CommandRule{std::nullopt, {pattern("*")}, {}, std::nullopt}};
  CommandRules denied;
  // The same key is both allowed and denied for every window. The denial wins, with the usual
  // refusal text.
  denied["plugin:window|close"] = {CommandRule{std::nullopt, {pattern("*")}, {}, std::nullopt}};
  AccessAuthority a({}, std::move(allowed), std::move(denied), false);

  EXPECT_TRUE(a.check("plugin:window|theme", "any", "side-1", CallOrigin::own()).has_value());
  EXPECT_FALSE(a.check("plugin:window|theme", "side-1", "main", CallOrigin::own()).has_value());
  EXPECT_TRUE(a.check("plugin:window|title", "main", "main", CallOrigin::outside("https://docs.example/a"))
                  .has_value());
  EXPECT_FALSE(a.check("plugin:window|title", "main", "main", CallOrigin::outside("https://evil.example/a"))
                   .has_value());
  EXPECT_FALSE(a.check("plugin:window|title", "main", "main", CallOrigin::own()).has_value());
  EXPECT_EQ(message(a.check("plugin:window|close", "main", "main", CallOrigin::own()).error()),
            "Command plugin:window|close not allowed by ACL");
}

TEST(AccessCheck, ListedAppCommandsAreCheckedToo) {
  // With the last argument true, application commands are checked like plugin ones. With no rules
  // at all, get_snapshot is refused even from the main window's own page.
  AccessAuthority a({}, {}, {}, true);
  EXPECT_FALSE(a.check("get_snapshot", "main", "main", CallOrigin::own()).has_value());
}

TEST(ResolvedRules, AGrantNamingAMissingPermissionFailsTheCreation) {
  PermissionManifests m = permission_manifests();
  // "allow-launch" is not among the shell manifest's permissions.
  m.at("shell").default_set->members.push_back("allow-launch");
  EXPECT_THROW(resolve_main_window_rules(m), ContextCreationError);
  PermissionManifests n = permission_manifests();
  // There is no "core:clipboard" manifest, so its default set cannot be found.
  n.at("core").default_set->members.push_back("core:clipboard:default");
  EXPECT_THROW(resolve_main_window_rules(n), ContextCreationError);
}

}  // namespace
}  // namespace zantry
