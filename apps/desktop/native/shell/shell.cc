/*
 * Runs the one "main" window: run_shell opens the display, makes the launch token and builds a
 * Shell that serves the app scheme, injects the page scripts into the app's own pages, and creates
 * the view and window. A page call enters through on_message, is checked on the GTK thread by
 * accept (token, top page, access rules), then runs on the single command thread, and its outcome
 * returns through deliver, which hands it back to the GTK main loop for deliver_on_main. When the
 * page's web process ends, a timer reloads the page and a notice counts down over the dead view
 * until the new page finishes loading.
 */
#include "apps/desktop/native/shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/native/context/permissions.h"
#include "apps/desktop/native/shell/app_origin.h"
#include "apps/desktop/native/shell/bridge_message.h"
#include "apps/desktop/native/shell/page_reload.h"
#include "apps/desktop/native/shell/page_scripts.h"
#include "apps/desktop/native/shell/work_queue.h"

namespace zantry::shell {
namespace {

// One page call waiting for its answer. The reply object and its script context belong
// to the GTK thread: they are used and released only there, by deliver().
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* js = nullptr;
  // Set by the first deliver; later outcomes for the same call are dropped.
  std::atomic<bool> answered{false};
};

// Heap-held across threads until the main loop runs it; the shared_ptr keeps the pending reply
// alive until then.
struct Delivery {
  std::shared_ptr<PendingReply> pending;
  std::string envelope;
};

// Runs on the GTK thread: returns the envelope to the page as a JS string, then drops the reply
// and context references taken in on_message, so each reply is answered and released once.
gboolean deliver_on_main(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  PendingReply& pending = *delivery->pending;
  JSCValue* value = jsc_value_new_string(pending.js, delivery->envelope.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  pending.reply = nullptr;
  g_object_unref(pending.js);
  pending.js = nullptr;
  return G_SOURCE_REMOVE;
}

// Any thread; the first outcome wins, later ones are dropped.
void deliver(const std::shared_ptr<PendingReply>& pending, const CommandOutcome& outcome) {
  if (pending->answered.exchange(true)) return;
  auto* delivery = new Delivery{pending, envelope_for(outcome)};
  // The default main context is the GTK thread's, so the answer is queued there from the command
  // thread; the destroy function frees the Delivery after deliver_on_main has run.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_on_main, delivery,
                             [](gpointer data) { delete static_cast<Delivery*>(data); });
}

// First window whose label matches, or nullptr when none does.
const WindowOptions* find_window(const AppContext& context, std::string_view label) {
  for (const auto& window : context.config.windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

// Rounds to the nearest pixel, halves away from zero: 799.5 gives 800 and 799.4 gives 799.
int logical(double size) { return static_cast<int>(std::lround(size)); }

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended on request";
  }
  // A reason outside the three handled values still gets a word for the log line.
  return "ended";
}

class Shell {
 public:
  Shell(const AppContext& context, const WindowOptions& window, ShellOptions options, std::string token)
      : context_(context), window_options_(window), options_(std::move(options)), token_(std::move(token)) {
    identity_.name = context.package_info.name;
    // An unset configured version falls back to the shell's own.
    identity_.version = context.config.version.value_or(std::string(app_version()));
    identity_.identifier = context.config.identifier;
    // The full key, "plugin:app|" followed by the shell-version command's name, so
    // run_plugin_command compares it whole.
    identity_.shell_version_key = "plugin:app|" + std::string(kShellVersionCommand);
    identity_.shell_version = std::string(app_version());
  }

  std::expected<void, std::string> build() {
    // Only the application's own pages are served and given the bridge, so a window naming an
    // outside page is not built.
    if (window_options_.url.kind != WindowUrl::Kind::App) {
      return std::unexpected(fmt::format("window {} names an outside page", window_options_.label));
    }
    WebKitWebContext* web = webkit_web_context_get_default();
    // One local page and no browsing: keep no page or resource caches beyond it.
    webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The scheme is registered before the view exists so the first load already reaches
    // on_scheme_request.
    webkit_web_context_register_uri_scheme(web, std::string(kAppScheme).c_str(), on_scheme_request, this,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web),
                                                          std::string(kAppScheme).c_str());
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web, TRUE);
      g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string channel(kMessageChannel);
    // The signal is detailed by the channel name, so only messages posted to this channel reach
    // on_message.
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(),
                     G_CALLBACK(on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                                nullptr)) {
      return std::unexpected("the command bridge could not be registered");
    }
    // The scripts are limited to the app's origin, so an outside page never receives the bridge or
    // its token.
    const std::string pages = std::string(kAppOrigin) + "/*";
    // The allow list is a null-terminated C array, as WebKit expects.
    const char* allow[] = {pages.c_str(), nullptr};
    std::vector<std::string> sources{bridge_script(token_), link_rule_script()};
    if (options_.automation) sources.push_back(automation_frames_script());
    for (const std::string& source : sources) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }

    WebKitSettings* settings = webkit_settings_new();
    // Software rendering draws this page fine and saves about 80 MB.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, window_options_.devtools.value_or(false));
    // Together with on_create and on_decide_policy, no page can open a second window.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !window_options_.javascript_disabled);
    if (window_options_.user_agent)
      webkit_settings_set_user_agent(settings, window_options_.user_agent->c_str());

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                         content, "settings", settings, "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    // The view now holds settings and content manager as its properties, so the local references
    // are dropped.
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

    window_ = make_window();
    // The overlay stacks the reload notice above the view.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
    notice_ = make_notice();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice_);
    gtk_widget_show(overlay);
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    // A view asked to close (an automation session ending) takes its window, and so
    // the program, with it.
    g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
    load_page();
    // With hold_window the view starts loading while the window stays hidden; the show function it
    // receives posts show to the GTK thread, so it may be called from any thread.
    if (!options_.hold_window) {
      show();
    } else {
      gtk_widget_show(GTK_WIDGET(view_));
      options_.hold_window([this] { g_main_context_invoke(nullptr, show_on_main, this); });
    }
    return {};
  }

 private:
  GtkWidget* make_window() {
    const WindowOptions& o = window_options_;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, o.title.c_str());
    gtk_window_set_default_size(window, logical(o.width), logical(o.height));
    GdkGeometry hints{};
    int mask = 0;
    // Min hints only when a minimum is set; a missing side becomes 0.
    if (o.min_width || o.min_height) {
      hints.min_width = logical(o.min_width.value_or(0));
      hints.min_height = logical(o.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (o.max_width || o.max_height) {
      // A missing maximum side is unbounded: a max width of 1200 alone gives 1200 by G_MAXINT.
      hints.max_width = o.max_width ? logical(*o.max_width) : G_MAXINT;
      hints.max_height = o.max_height ? logical(*o.max_height) : G_MAXINT;
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    gtk_window_set_resizable(window, o.resizable);
    gtk_window_set_decorated(window, o.decorations);
    gtk_window_set_deletable(window, o.closable);
    gtk_window_set_accept_focus(window, o.focusable);
    gtk_window_set_focus_on_map(window, o.focus);
    gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
    gtk_window_set_keep_above(window, o.always_on_top);
    gtk_window_set_keep_below(window, o.always_on_bottom);
    if (o.visible_on_all_workspaces) gtk_window_stick(window);
    if (o.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // A position is applied only when both x and y are given.
    if (o.x && o.y) gtk_window_move(window, logical(*o.x), logical(*o.y));
    if (o.maximized) gtk_window_maximize(window);
    if (o.fullscreen) gtk_window_fullscreen(window);

    const IconImage& icon = context_.default_window_icon;
    // The buffer must hold width × height × 4 RGBA bytes; a 32 by 32 icon needs at least 4096.
    if (icon.width > 0 && icon.rgba.size() >= std::size_t{icon.width} * icon.height * 4) {
      // The pixels are the program's static data, so the pixbuf may borrow them.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
          icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
          static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
      gtk_window_set_icon(window, pixbuf);
      g_object_unref(pixbuf);
    }
    // Closing the window ends gtk_main, and so run_shell returns.
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return widget;
  }

  // The notice over a dead page: a dim layer over the whole view (it takes the clicks
  // that the dead page would ignore) with one line in its middle. Hidden until a death.
  GtkWidget* make_notice() {
    GtkWidget* layer = gtk_event_box_new();
    notice_label_ = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(notice_label_), TRUE);
    gtk_label_set_justify(GTK_LABEL(notice_label_), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(notice_label_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(notice_label_, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(notice_label_, 32);
    gtk_widget_set_margin_end(notice_label_, 32);
    gtk_container_add(GTK_CONTAINER(layer), notice_label_);
    // The name ties the layer to the CSS below, which is added for the whole screen.
    gtk_widget_set_name(layer, "reload-notice");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "#reload-notice { background-color: rgba(12, 12, 16, 0.88); }"
                                    "#reload-notice label { color: #f4f4f5; font-size: 15px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show(notice_label_);
    // Keeps show_all in show from revealing the notice; only show_notice shows it, and its label
    // is already shown so it appears with it.
    gtk_widget_set_no_show_all(layer, TRUE);
    return layer;
  }

  // GTK thread: the notice's count, from the reload's due time.
  void show_notice() {
    // Time left until reload_page runs; the label's count is worked out from it by reload_notice.
    const auto left = reload_due_ - PageReloads::Clock::now();
    if (options_.dhcp_running) {
      // An answer of nothing keeps the last known state in dhcp_running_.
      if (const std::optional<bool> running = options_.dhcp_running()) dhcp_running_ = *running;
    }
    gtk_label_set_text(GTK_LABEL(notice_label_), reload_notice(left, dhcp_running_).c_str());
    gtk_widget_show(notice_);
  }

  static gboolean tick_notice(gpointer self) {
    static_cast<Shell*>(self)->show_notice();
    // Keeps ticking every 200 ms until on_load_changed removes the source.
    return G_SOURCE_CONTINUE;
  }

  // The new page is there: the notice goes.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    // Only a finished load counts, and notice_goes_at_finished_load decides from whether a notice
    // is ticking and whether a reload is still due.
    if (event != WEBKIT_LOAD_FINISHED ||
        !notice_goes_at_finished_load(shell->notice_source_ != 0, shell->reload_source_ != 0)) {
      return;
    }
    g_source_remove(shell->notice_source_);
    // Zeroed so the next death starts a fresh ticker.
    shell->notice_source_ = 0;
    gtk_widget_hide(shell->notice_);
  }

  // GTK thread: the window's page, at start-up and after its web process ended.
  void load_page() {
    const std::string& page = window_options_.url.value;
    // An empty page name loads index.html.
    webkit_web_view_load_uri(view_, app_page_uri(page.empty() ? "index.html" : page).c_str());
  }

  // GTK thread.
  void show() {
    // An invisible window shows only its view, so the window itself stays hidden.
    if (window_options_.visible) {
      gtk_widget_show_all(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(view_));
    }
  }

  static gboolean show_on_main(gpointer self) {
    static_cast<Shell*>(self)->show();
    return G_SOURCE_REMOVE;
  }

  // GTK thread. A call is the application's own only when it carries this launch's
  // token and the window shows one of the application's pages; anything else is an
  // outside page's call, which the access rules refuse.
  void accept(const std::string& text, const std::shared_ptr<PendingReply>& pending) {
    auto message = read_bridge_message(text);
    // A text that names no command is refused for what it is, from any page: the
    // access rules can only judge a command.
    if (!message) {
      deliver(pending, message.error());
      return;
    }
    const char* top = webkit_web_view_get_uri(view_);
    // Both are needed: the right token from a page off the app's origin still counts as outside,
    // and a null top URI never counts as own.
    bool own = same_token(message->token, token_) && top != nullptr && is_app_uri(top);
    const std::string& label = window_options_.label;
    if (!own) {
      const std::string& name = message->command;
      auto verdict = context_.access.check(name, label, label, CallOrigin::outside(top ? top : ""));
      // An outside call is never run: if the rules would allow it, it is still refused as not
      // allowed by ACL, otherwise the rules' own refusal is given.
      deliver(pending, CommandOutcome::failure(verdict ? fmt::format("Command {} not allowed by ACL", name)
                                                       : zantry::message(verdict.error())));
      return;
    }
    // Only plugin commands are checked here; other own commands go straight to the command thread.
    if (is_plugin_command(message->command)) {
      auto verdict = context_.access.check(message->command, label, label, CallOrigin::own());
      if (!verdict) {
        deliver(pending, CommandOutcome::failure(zantry::message(verdict.error())));
        return;
      }
    }
    commands_.post(
        [this, message = std::move(*message), pending]() mutable { run(std::move(message), pending); });
  }

  // Command thread.
  void run(BridgeMessage message, const std::shared_ptr<PendingReply>& pending) {
    CommandResponder respond = [pending](CommandOutcome outcome) { deliver(pending, outcome); };
    try {
      if (is_plugin_command(message.command)) {
        respond(run_plugin_command(message.command, message.args, identity_, options_.open_url));
        return;
      }
      // The name is copied before the command is moved into the call, for the not-found message.
      std::string name = message.command;
      CommandCall call{std::move(message.command), std::move(message.args), message.bytes, respond};
      // A handler returning true owns the answer from then on; an empty handler or false means no
      // such command.
      if (!options_.commands || !options_.commands(std::move(call))) {
        respond(CommandOutcome::failure(fmt::format("Command {} not found", name)));
      }
    } catch (const std::exception& e) {
      respond(CommandOutcome::failure(e.what()));
    } catch (...) {
      respond(CommandOutcome::failure("the command failed"));
    }
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
    std::string text;
    if (jsc_value_is_string(value)) {
      // A non-string message leaves text empty, which read_bridge_message then judges like any
      // other text.
      char* chars = jsc_value_to_string(value);
      text = chars;
      g_free(chars);
    }
    auto pending = std::make_shared<PendingReply>();
    // References are taken so the reply and its context outlive this callback until
    // deliver_on_main releases them.
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    static_cast<Shell*>(self)->accept(text, pending);
    // TRUE tells WebKit the reply is taken over and will be answered later through pending.
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_app_uri(uri)) {
      GError* error =
          g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an address of this application");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* raw = webkit_uri_scheme_request_get_path(request);
    // The path is percent-decoded; if decoding fails the raw path is used as it is.
    char* decoded = g_uri_unescape_string(raw ? raw : "", nullptr);
    std::string path = decoded ? decoded : (raw ? raw : "");
    g_free(decoded);
    auto served = serve_asset(shell->context_.assets, path);
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message(served.error()).c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The asset's bytes are moved onto the heap and owned by the GBytes, which deletes them when
    // its last reference goes, so they are not copied.
    auto* body = new std::string(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, std::string(served->content_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Every frame stays on the application's origin, and no page opens a window.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Allowed navigations return FALSE so WebKit goes on with its default, which loads them;
        // others are ignored.
        if (uri != nullptr && navigation_allowed(uri)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      default:
        // Other decisions, such as responses, keep WebKit's default handling.
        return FALSE;
    }
  }

  // Returning nullptr creates no new view.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A view whose web process ended keeps the page's last picture and answers nothing,
  // while the server may go on serving: load the page again, as at start-up (the bridge
  // and its token are injected into every load), and it reads the state afresh.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    // Repeated ends before the due reload schedule no second one.
    if (shell->reload_source_ != 0) return;  // a reload is due already
    // PageReloads gives the pause from when the page last reloaded, and notes this end.
    const auto delay = shell->reloads_.ended(PageReloads::Clock::now());
    std::fputs(page_ended_line(termination_reason(reason), delay).c_str(), stderr);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    // Never from inside the signal: the view is still taking down the old process.
    shell->reload_source_ = g_timeout_add(static_cast<guint>(ms), reload_page, self);
    // The dead page still shows its last picture and looks live: say what is going on,
    // counting down (a few looks a second, so the count never lags by a whole second).
    shell->reload_due_ = PageReloads::Clock::now() + delay;
    // Reset so a stale answer from an earlier death is not shown.
    shell->dhcp_running_ = false;  // until told, the notice does not name the service
    shell->show_notice();
    // Only one ticker runs; a ticker still running from before is kept.
    if (shell->notice_source_ == 0) shell->notice_source_ = g_timeout_add(200, tick_notice, self);
  }

  static gboolean reload_page(gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    // Cleared before loading so an end during the new load schedules another reload.
    shell->reload_source_ = 0;
    // Records the reload time, which the next call of ended measures from.
    shell->reloads_.reloaded(PageReloads::Clock::now());
    shell->load_page();
    return G_SOURCE_REMOVE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->identity_.name.c_str());
    // The driver is told the package's name and version.
    const SemVer& v = shell->context_.package_info.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
    // The driver gets the existing view instead of a new one, so it drives the window the user
    // sees.
    return static_cast<Shell*>(self)->view_;
  }

  // Borrowed: the context must outlive the shell, and window_options_ points into its window list.
  const AppContext& context_;
  const WindowOptions& window_options_;
  ShellOptions options_;
  const std::string token_;
  AppIdentity identity_;
  // One worker, so commands run one at a time in arrival order.
  WorkQueue commands_{1};
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PageReloads reloads_;
  // Zero means no reload is scheduled; otherwise the timer's source id.
  guint reload_source_ = 0;
  GtkWidget* notice_ = nullptr;
  GtkWidget* notice_label_ = nullptr;
  // Meaningful only while a reload is due; set when the page dies.
  PageReloads::Clock::time_point reload_due_;
  // Zero means the notice ticker is not running.
  guint notice_source_ = 0;
  bool dhcp_running_ = false;  // as last told, for the notice
};

}  // namespace

std::expected<void, std::string> run_shell(const AppContext& context, ShellOptions options) {
  const WindowOptions* window = find_window(context, "main");
  // Only the window labelled "main" is built; any other window in the context is left alone.
  if (window == nullptr) return std::unexpected("the application context names no window \"main\"");
  g_set_prgname("zantry");
  if (context.config.product_name) g_set_application_name(context.config.product_name->c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  // The token is made after the display opens, and the shell is not built without one.
  auto token = new_launch_token();
  if (!token) return std::unexpected(token.error());
  // The command thread and the tasks it started may still be answering when the loop
  // ends, so the shell is never destroyed.
  auto* shell = new Shell(context, *window, std::move(options), std::move(*token));
  // A failure here returns before the loop runs; the shell is left as it is.
  if (auto built = shell->build(); !built) return built;
  gtk_main();
  return {};
}

}  // namespace zantry::shell
