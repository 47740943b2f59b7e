/*
 * Checks the application context record built from the embedded asset table: identity and build
 * settings, the package info, the main window options against the shell's defaults, the built-in
 * window icon and the access rules. One shared record is built lazily by context() and read by
 * every test, so no test mutates it. Several checks compare data pointers rather than contents, to
 * show that the record refers to the same static bytes that embedded_asset_table() and
 * default_window_icon() return.
 */
#include "apps/desktop/native/context/app_context.h"
#include "apps/desktop/native/context/window_options_internal.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zantry {
namespace {

const AppContext& context() {
  // Built on the first call and kept for the rest of the process, so every test reads the same
  // record and it is still valid when the tests end.
  static const AppContext* ctx = new AppContext(build_app_context(embedded_asset_table()));
  return *ctx;
}

TEST(AppContext, IdentityAndBuildSettings) {
  const AppConfig& c = context().config;
  EXPECT_EQ(c.identifier, "com.melvo.zantry");
  EXPECT_EQ(c.product_name, "Zantry");
  EXPECT_EQ(c.version, "0.1.2");
  // app_version() must report the same text as the config, so the two sources cannot drift apart.
  EXPECT_EQ(app_version(), "0.1.2");
  ASSERT_EQ(c.windows.size(), 1u);
  // The single configured window must equal main_window_options() field for field; the table test
  // below pins what those options are.
  EXPECT_EQ(c.windows[0], main_window_options());
  ASSERT_TRUE(c.dev_url.has_value());
  EXPECT_EQ(c.dev_url->scheme, "http");
  EXPECT_EQ(c.dev_url->host, "localhost");
  EXPECT_EQ(c.dev_url->port, 1420);
  EXPECT_EQ(c.dev_url->path, "/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_THAT(c.icons, ::testing::ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                              "icons/icon.png", "icons/icon.ico"));
  // The context carries no page scripts at all, which is not the same as carrying an empty set.
  EXPECT_FALSE(context().page_scripts.has_value());
}

TEST(AppContext, TakesOverTheAssetTableWithoutCopyingItsData) {
  // A second call to embedded_asset_table() is expected to yield views over the same storage.
  // Equal data pointers for the file array and for the first file's bytes therefore show that the
  // context adopted the table and did not copy it.
  AssetTable embedded = embedded_asset_table();
  ASSERT_EQ(context().assets.files().size(), embedded.files().size());
  EXPECT_EQ(context().assets.files().data(), embedded.files().data());
  EXPECT_EQ(context().assets.files()[0].data.data(), embedded.files()[0].data.data());
}

TEST(AppContext, PackageInfo) {
  const PackageInfo& p = context().package_info;
  EXPECT_EQ(p.name, "Zantry");
  // The version is parsed into its numeric parts with empty prerelease and build, and it prints
  // back to the same text.
  EXPECT_EQ(p.version, (SemVer{0, 1, 2, "", ""}));
  EXPECT_EQ(p.version.to_string(), "0.1.2");
  EXPECT_EQ(p.authors, "");
  // The full description is 38 characters. The fixed text around the parentheses is 23 of them, so
  // the parenthesised part holds 15.
  EXPECT_EQ(p.description.size(), 38u);
  EXPECT_THAT(p.description, ::testing::MatchesRegex("Zantry desktop shell \\(.+\\)"));
  EXPECT_EQ(p.package_name, "zantry-desktop");
}

// The window "main" against the shell's defaults: the seven options it sets and the
// value every option holds, in the shell's order.
TEST(WindowOptionsTable, MainSetsSevenOptionsAndLeavesTheRestAtTheShellsDefaults) {
  const std::vector<WindowOptionText> expected{
      {"label", "\"main\""},
      {"create", "true"},
      {"url", "app \"index.html\""},
      {"userAgent", "absent"},
      {"dragDropEnabled", "true"},
      {"center", "false"},
      {"x", "absent"},
      {"y", "absent"},
      {"width", "1120"},
      {"height", "780"},
      {"minWidth", "900"},
      {"minHeight", "640"},
      {"maxWidth", "absent"},
      {"maxHeight", "absent"},
      {"preventOverflow", "absent"},
      {"resizable", "true"},
      {"maximizable", "true"},
      {"minimizable", "true"},
      {"closable", "true"},
      {"title", "\"Zantry\""},
      {"fullscreen", "false"},
      {"focus", "true"},
      {"focusable", "true"},
      {"transparent", "false"},
      {"maximized", "false"},
      {"visible", "true"},
      {"decorations", "true"},
      {"alwaysOnBottom", "false"},
      {"alwaysOnTop", "false"},
      {"visibleOnAllWorkspaces", "false"},
      {"contentProtected", "false"},
      {"skipTaskbar", "false"},
      {"windowClassname", "absent"},
      {"theme", "absent"},
      {"titleBarStyle", "0"},
      {"trafficLightPosition", "absent"},
      {"hiddenTitle", "false"},
      {"acceptFirstMouse", "false"},
      {"tabbingIdentifier", "absent"},
      {"additionalBrowserArgs", "absent"},
      {"shadow", "true"},
      {"windowEffects", "absent"},
      {"incognito", "false"},
      {"parent", "absent"},
      {"proxyUrl", "absent"},
      {"zoomHotkeysEnabled", "false"},
      {"browserExtensionsEnabled", "false"},
      {"useHttpsScheme", "false"},
      {"devtools", "absent"},
      {"backgroundColor", "absent"},
      {"backgroundThrottling", "absent"},
      {"javascriptDisabled", "false"},
      {"allowLinkPreview", "true"},
      {"disableInputAccessoryView", "false"},
      {"dataDirectory", "absent"},
      {"dataStoreIdentifier", "absent"},
      {"scrollBarStyle", "default"},
      {"activityName", "absent"},
      {"createdByActivityName", "absent"},
      {"requestedBySceneIdentifier", "absent"},
      {"generalAutofillEnabled", "true"},
  };
  // The size is pinned so that an option added to the description without a row here fails loudly,
  // instead of just shifting the comparison.
  ASSERT_EQ(expected.size(), 61u);
  const auto main = describe_window_options(main_window_options());
  EXPECT_EQ(main, expected);

  // A default-constructed WindowOptions describes the same option names in the same order. Walking
  // both lists by index therefore leaves exactly the options that main overrides.
  const auto defaults = describe_window_options(WindowOptions{});
  ASSERT_EQ(defaults.size(), main.size());
  std::vector<std::string_view> differing;
  for (std::size_t i = 0; i < main.size(); ++i) {
    EXPECT_EQ(defaults[i].name, main[i].name);
    if (defaults[i].value != main[i].value) differing.push_back(main[i].name);
  }
  EXPECT_THAT(differing,
              ::testing::ElementsAre("label", "url", "width", "height", "minWidth", "minHeight", "title"));
  // Indexes 8 and 9 are width and height in the shell's order. The defaults are 800 by 600 where
  // main uses 1120 by 780.
  EXPECT_EQ(defaults[8].value, "800");
  EXPECT_EQ(defaults[9].value, "600");
}

TEST(DefaultWindowIcon, ThirtyTwoSquareOpaqueDotInARingOnTheBackground) {
  // The icon is a copy of the struct, but its rgba pointer must still equal the static one, so
  // only the view is copied.
  const IconImage icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes of RGBA gives 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());  // static data, not a copy

  using Rgb = std::array<int, 3>;
  const Rgb background{15, 26, 23}, ring{62, 207, 142}, dot{232, 242, 236};
  auto pixel = [&](int x, int y) {
    // Row-major RGBA offset. For example, pixel (16, 7) starts at (7·32 + 16)·4 = 960, and its
    // alpha byte is at 963, which must be 255 for every pixel.
    std::size_t i = static_cast<std::size_t>((y * 32 + x) * 4);
    EXPECT_EQ(icon.rgba[i + 3], 255) << x << "," << y;
    return Rgb{icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2]};
  };
  std::map<Rgb, int> counts;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ++counts[pixel(x, y)];
  }
  // 683 + 289 + 52 = 1024, so every one of the 32 × 32 pixels has exactly one of the three
  // colours.
  EXPECT_EQ(counts, (std::map<Rgb, int>{{background, 683}, {ring, 289}, {dot, 52}}));
  // The four centre pixels form the dot, and the four corners lie outside the ring.
  for (auto [x, y] : {std::pair{15, 15}, {16, 16}, {15, 16}, {16, 15}}) EXPECT_EQ(pixel(x, y), dot);
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y), background);
  EXPECT_EQ(pixel(16, 7), ring);  // above the dot, inside the ring
}

TEST(AppContext, CarriesTheManifestsAndTheResolvedRules) {
  const AccessAuthority& a = context().access;
  // These counts are pinned: eleven manifests, matching the permissions test; 93 allowed commands;
  // no denied command; and no app-command list.
  EXPECT_EQ(a.permission_manifests().size(), 11u);
  EXPECT_EQ(a.allowed_commands().size(), 93u);
  EXPECT_TRUE(a.denied_commands().empty());
  EXPECT_FALSE(a.app_commands_listed());
}

}  // namespace
}  // namespace zantry
