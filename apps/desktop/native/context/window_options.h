// The options of one application window, under the names the shell knows them by, in
// the shell's order (61 of them). A default-made WindowOptions holds the shell's own
// defaults; main_window_options() is the one window this program opens.
// Plain data: read-only once built, safe to read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zantry {

// The page of a window: a path among the application's own files, or an outside URL.
struct WindowUrl {
  enum class Kind : std::uint8_t { App, External };
  Kind kind = Kind::App;
  std::string value;  // empty: the application's root page
  bool operator==(const WindowUrl&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct RgbaColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const RgbaColor&) const = default;
};

enum class WindowTheme : std::uint8_t { Light, Dark };
enum class TitleBarStyle : std::uint8_t { Visible = 0, Transparent, Overlay };
enum class ScrollBarStyle : std::uint8_t { Default = 0, FluentOverlay };
enum class BackgroundThrottling : std::uint8_t { Disabled, Suspend, Throttle };

struct WindowOptions {
  std::string label;
  bool create = true;
  WindowUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> prevent_overflow;  // margin kept from the screen edge
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<WindowTheme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<std::vector<std::string>> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // label of the parent window
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<RgbaColor> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowOptions&) const = default;
};

// The window "main": the shell's defaults but for label, url, width, height, minWidth,
// minHeight and title.
WindowOptions main_window_options();

}  // namespace zantry
