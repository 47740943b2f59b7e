/*
 * Builds the option set of the main window and renders any option set as an ordered list of (shell
 * name, value text) pairs. main_window_options starts from a default WindowOptions and changes
 * only a few fields. describe_window_options walks every field in the shell's order and formats
 * each one through the overload set of text() helpers, which is chosen by the field's type; an
 * unset optional reads "absent". Two option sets can then be compared entry by entry, so a
 * differing field shows up under its own name.
 */
#include "apps/desktop/native/context/window_options.h"
#include "apps/desktop/native/context/window_options_internal.h"

#include <fmt/format.h>

namespace zantry {

// Every field not set here keeps its WindowOptions default. For example, resizable stays true and
// x and y stay absent.
WindowOptions main_window_options() {
  WindowOptions o;
  o.label = "main";
  o.url = WindowUrl{WindowUrl::Kind::App, "index.html"};
  o.title = "Zantry";
  o.width = 1120;
  o.height = 780;
  o.min_width = 900;
  o.min_height = 640;
  return o;
}

namespace {

std::string text(bool v) { return v ? "true" : "false"; }
// fmt's "{}" gives the shortest text that reads back as the same double: 1120 prints as "1120" and
// 0.5 prints as "0.5".
std::string text(double v) { return fmt::format("{}", v); }
// The quotes are added without escaping. They keep a present string apart from the bare word
// absent: a title of "absent" prints with its quotes.
std::string text(const std::string& v) { return "\"" + v + "\""; }
std::string text(const WindowUrl& v) {
  // The main window's url prints as app "index.html".
  return fmt::format("{} \"{}\"", v.kind == WindowUrl::Kind::App ? "app" : "external", v.value);
}
std::string text(const LogicalPosition& v) { return fmt::format("({}, {})", v.x, v.y); }
std::string text(const RgbaColor& v) { return fmt::format("rgba({}, {}, {}, {})", v.r, v.g, v.b, v.a); }
std::string text(WindowTheme v) { return v == WindowTheme::Light ? "light" : "dark"; }
// Printed as its number, so Visible, Transparent and Overlay read 0, 1 and 2. The cast to int
// keeps the uint8_t underlying value from printing as a character.
std::string text(TitleBarStyle v) { return fmt::format("{}", static_cast<int>(v)); }
std::string text(ScrollBarStyle v) { return v == ScrollBarStyle::Default ? "default" : "fluentOverlay"; }
// Printed as its number as well: Disabled, Suspend and Throttle read 0, 1 and 2.
std::string text(BackgroundThrottling v) { return fmt::format("{}", static_cast<int>(v)); }
// Elements are joined unquoted inside brackets, unlike a single string. {"a", "b"} prints as [a,
// b].
std::string text(const std::vector<std::string>& v) { return fmt::format("[{}]", fmt::join(v, ", ")); }
// The "02x" spec applies to each byte, and the bytes are joined with no separator, so the 16 bytes
// give 32 hex digits. A byte of 10 prints as 0a.
std::string text(const std::array<std::uint8_t, 16>& v) { return fmt::format("{:02x}", fmt::join(v, "")); }
template <typename T>
std::string text(const std::optional<T>& v) {
  return v ? text(*v) : std::string("absent");
}

}  // namespace

// The names are string literals, so the string_view entries stay valid after this returns. A new
// field needs its own entry here, or comparisons will not see it.
std::vector<WindowOptionText> describe_window_options(const WindowOptions& o) {
  return {
      {"label", text(o.label)},
      {"create", text(o.create)},
      {"url", text(o.url)},
      {"userAgent", text(o.user_agent)},
      {"dragDropEnabled", text(o.drag_drop_enabled)},
      {"center", text(o.center)},
      {"x", text(o.x)},
      {"y", text(o.y)},
      {"width", text(o.width)},
      {"height", text(o.height)},
      {"minWidth", text(o.min_width)},
      {"minHeight", text(o.min_height)},
      {"maxWidth", text(o.max_width)},
      {"maxHeight", text(o.max_height)},
      {"preventOverflow", text(o.prevent_overflow)},
      {"resizable", text(o.resizable)},
      {"maximizable", text(o.maximizable)},
      {"minimizable", text(o.minimizable)},
      {"closable", text(o.closable)},
      {"title", text(o.title)},
      {"fullscreen", text(o.fullscreen)},
      {"focus", text(o.focus)},
      {"focusable", text(o.focusable)},
      {"transparent", text(o.transparent)},
      {"maximized", text(o.maximized)},
      {"visible", text(o.visible)},
      {"decorations", text(o.decorations)},
      {"alwaysOnBottom", text(o.always_on_bottom)},
      {"alwaysOnTop", text(o.always_on_top)},
      {"visibleOnAllWorkspaces", text(o.visible_on_all_workspaces)},
      {"contentProtected", text(o.content_protected)},
      {"skipTaskbar", text(o.skip_taskbar)},
      {"windowClassname", text(o.window_classname)},
      {"theme", text(o.theme)},
      {"titleBarStyle", text(o.title_bar_style)},
      {"trafficLightPosition", text(o.traffic_light_position)},
      {"hiddenTitle", text(o.hidden_title)},
      {"acceptFirstMouse", text(o.accept_first_mouse)},
      {"tabbingIdentifier", text(o.tabbing_identifier)},
      {"additionalBrowserArgs", text(o.additional_browser_args)},
      {"shadow", text(o.shadow)},
      {"windowEffects", text(o.window_effects)},
      {"incognito", text(o.incognito)},
      {"parent", text(o.parent)},
      {"proxyUrl", text(o.proxy_url)},
      {"zoomHotkeysEnabled", text(o.zoom_hotkeys_enabled)},
      {"browserExtensionsEnabled", text(o.browser_extensions_enabled)},
      {"useHttpsScheme", text(o.use_https_scheme)},
      {"devtools", text(o.devtools)},
      {"backgroundColor", text(o.background_color)},
      {"backgroundThrottling", text(o.background_throttling)},
      {"javascriptDisabled", text(o.javascript_disabled)},
      {"allowLinkPreview", text(o.allow_link_preview)},
      {"disableInputAccessoryView", text(o.disable_input_accessory_view)},
      {"dataDirectory", text(o.data_directory)},
      {"dataStoreIdentifier", text(o.data_store_identifier)},
      {"scrollBarStyle", text(o.scroll_bar_style)},
      {"activityName", text(o.activity_name)},
      {"createdByActivityName", text(o.created_by_activity_name)},
      {"requestedBySceneIdentifier", text(o.requested_by_scene_identifier)},
      {"generalAutofillEnabled", text(o.general_autofill_enabled)},
  };
}

}  // namespace zantry
