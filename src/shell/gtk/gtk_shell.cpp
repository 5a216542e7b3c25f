#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/spawn.h"
#include "platform/update/self_update.h"
#include "services/lib.h"
#include "shell/bridge.h"
#include "shell/main_loop.h"
#include "support/log.h"
#include "support/os.h"
#include "support/record_io.h"
#include "support/tuning.h"

namespace tw::gtk_shell {

namespace {

bool own_uri(const char* uri) {
  return uri && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0 &&
         (uri[std::strlen(kOrigin)] == '/' || uri[std::strlen(kOrigin)] == '\0');
}

}  // namespace

struct ShellWindow;

class Shell {
 public:
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, ShellWindow*, std::less<>> windows;  // main thread only
  AppHandle app;
  Config config;
  bridge::Port port;  // the bridge core's view of this shell
  bool dispatching = false;
  std::deque<std::function<void()>> waiting;  // calls that came before the setup hook ended
  int exit_status = 0;
  bool loop_running = false;
  bool gpu = false;  // a GPU render node is there: keep accelerated compositing
};

struct ShellWindow {
  Shell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GdkEvent* last_press = nullptr;  // the page's drag region needs the real press event
  int width = -1, height = -1;     // the size the page was last told about
};

namespace {

void evaluate(ShellWindow* w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::string event_script(std::string_view event, const std::string& payload_json) {
  return "window.__twEvent&&window.__twEvent(" + json::quote(event) + "," + payload_json + ")";
}

// Whether the page in window `label` may use the shell operation `op`.
bool may(const Shell* shell, std::string_view label, std::string_view op) {
  return !shell->config.allowed || shell->config.allowed(label, op);
}

// Events reach only the pages that may listen.
void broadcast(Shell* shell, std::string_view event, const std::string& payload_json) {
  const std::string script = event_script(event, payload_json);
  for (auto& [label, w] : shell->windows)
    if (may(shell, label, "listen")) evaluate(w, script);
}

// A window as commands see it; operations run on the main thread.
class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(Shell* shell, std::string label) : shell_(shell), label_(std::move(label)) {}
  std::string label() const override { return label_; }

  std::expected<void, std::string> hide() override {
    return with([](ShellWindow* w) { gtk_widget_hide(GTK_WIDGET(w->window)); });
  }
  std::expected<void, std::string> show() override {
    return with([](ShellWindow* w) { gtk_widget_show(GTK_WIDGET(w->window)); });
  }
  std::expected<void, std::string> unminimize() override {
    return with([](ShellWindow* w) { gtk_window_deiconify(w->window); });
  }
  std::expected<void, std::string> set_focus() override {
    return with([](ShellWindow* w) { gtk_window_present(w->window); });
  }
  std::expected<void, std::string> minimize() override {
    return with([](ShellWindow* w) { gtk_window_iconify(w->window); });
  }
  std::expected<void, std::string> toggle_maximize() override {
    return with([](ShellWindow* w) {
      if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
      else gtk_window_maximize(w->window);
    });
  }
  std::expected<void, std::string> close() override {
    return with([](ShellWindow* w) { gtk_window_close(w->window); });
  }
  std::expected<bool, std::string> is_maximized() override {
    ShellWindow* w = find();
    if (!w) return std::unexpected(std::string("window not found"));
    return static_cast<bool>(gtk_window_is_maximized(w->window));
  }
  std::expected<void, std::string> start_dragging() override {
    return with([](ShellWindow* w) {
      if (!w->last_press) return;
      const GdkEventButton* b = &w->last_press->button;
      gtk_window_begin_move_drag(w->window, static_cast<gint>(b->button), static_cast<gint>(b->x_root),
                                 static_cast<gint>(b->y_root), b->time);
    });
  }
  std::expected<Size, std::string> outer_size() override {
    ShellWindow* w = find();
    if (!w) return std::unexpected(std::string("window not found"));
    int width = 0, height = 0;
    gtk_window_get_size(w->window, &width, &height);
    double s = scale(w);
    return Size{width * s, height * s};
  }
  std::expected<Position, std::string> outer_position() override {
    ShellWindow* w = find();
    if (!w) return std::unexpected(std::string("window not found"));
    int x = 0, y = 0;
    gtk_window_get_position(w->window, &x, &y);
    double s = scale(w);
    return Position{x * s, y * s};
  }
  std::expected<double, std::string> scale_factor() override {
    ShellWindow* w = find();
    if (!w) return std::unexpected(std::string("window not found"));
    return scale(w);
  }
  std::expected<void, std::string> set_size(double width, double height) override {
    return with(
        [=](ShellWindow* w) { gtk_window_resize(w->window, static_cast<int>(width), static_cast<int>(height)); });
  }
  std::expected<void, std::string> set_position(double x, double y) override {
    return with([=](ShellWindow* w) {
      double s = scale(w);
      gtk_window_move(w->window, static_cast<int>(x / s), static_cast<int>(y / s));
    });
  }

 private:
  static double scale(ShellWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w->window)); }
  ShellWindow* find() const {
    auto it = shell_->windows.find(label_);
    return it == shell_->windows.end() ? nullptr : it->second;
  }
  template <class F>
  std::expected<void, std::string> with(F f) {
    ShellWindow* w = find();
    if (!w) return std::unexpected(std::string("window not found"));
    f(w);
    return {};
  }
  Shell* shell_;
  std::string label_;
};

// The window as commands and the bridge see it, or null when there is none.
std::shared_ptr<Window> window_handle(Shell* shell, std::string_view label) {
  if (!shell->windows.contains(label)) return nullptr;
  return std::make_shared<GtkWindowHandle>(shell, std::string(label));
}

// ---- the bridge ---------------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

// Large replies' strings are made in a context of the shell's own, dropped
// once large replies have stopped for a while, and the heap's free space
// goes back then too. In the message's context a reply's string would stay
// until that context's next collection, which may not come for as long as
// the page is quiet (a 20,000-entry listing's 1.1 MB); while replies come
// (a batch preview made again as its rules are typed) each collection
// takes the ones before, and the heap keeps the space for the next.
struct LargeReplies {
  JSCContext* context = nullptr;
  guint quiet = 0;  // the timer that drops them
};
LargeReplies large_replies;  // main thread only

JSCContext* large_reply_context() {
  if (!large_replies.context) large_replies.context = jsc_context_new();
  return large_replies.context;
}

void after_large_reply() {
  if (large_replies.quiet) g_source_remove(large_replies.quiet);
  large_replies.quiet = g_timeout_add(
      static_cast<guint>(tuning::kLargeRepliesQuiet.count()),
      [](gpointer) -> gboolean {
        large_replies.quiet = 0;
        if (large_replies.context) g_object_unref(large_replies.context);
        large_replies.context = nullptr;
        os::trim_heap();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void finish(PendingReply p, const std::string& text) {
  // From bytes: an ASCII reply becomes a one-byte string at once, where the
  // C-string form first converts every reply to UTF-16.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  const bool large = text.size() >= tuning::kLargeMessage;
  JSCValue* v = jsc_value_new_string_from_bytes(large ? large_reply_context() : p.js, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(p.reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p.reply);
  g_object_unref(p.js);
}

// Answers through the main loop: task commands answer from a worker thread.
// A large reply is handed over after the calls already waiting, so that
// their small replies need not queue behind its copy.
bridge::Respond responder(PendingReply p) {
  return [p](bridge::Answer a) {
    if (a.envelope.size() < tuning::kLargeMessage) {
      main_loop::post([p, text = std::move(a.envelope)] { finish(p, text); });
      return;
    }
    main_loop::after_input([p, text = std::move(a.envelope)]() mutable {
      finish(p, text);
      std::string().swap(text);
      after_large_reply();
    });
  };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  webkit_script_message_reply_ref(reply);
  PendingReply p{reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  // Only the application's own pages reach the commands.
  if (!own_uri(webkit_web_view_get_uri(w->view)) || !jsc_value_is_string(value)) {
    finish(p, bridge::failure("refused"));
    return TRUE;
  }
  char* s = jsc_value_to_string(value);
  std::string text = s ? s : "";
  g_free(s);
  // Nothing of the message is logged: arguments can carry passwords.
  Shell* shell = w->shell;
  const bool large = text.size() >= tuning::kLargeMessage;
  auto handle = [shell, label = w->label, text = std::move(text), p] {
    if (!shell->windows.contains(label)) finish(p, bridge::failure("window not found"));
    else bridge::handle_text(shell->port, text, label, responder(p));
  };
  if (!shell->dispatching) shell->waiting.push_back(std::move(handle));
  // Calls are independent: the small ones that came right behind a large
  // one (a batch preview of thousands of entries) are not held up by it.
  else if (large) main_loop::after_input(std::move(handle));
  else handle();
  return TRUE;
}

gboolean on_probe_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    shell->config.on_probe(s ? s : "");
    g_free(s);
  }
  JSCValue* null = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, null);
  g_object_unref(null);
  return TRUE;
}

// The page's word that the titled element under the pointer is gone or
// changed (tooltips.ts). WebKit learns the title under the pointer only when
// the pointer moves, so the tooltip it gave GTK would stay: GTK's tooltip
// window is hidden now, and the next tooltip GTK shows, after a move and its
// delay, has WebKit's new text. (Asking GTK to query again instead would start
// that delay at once, and show the old text again with no move at all.)
void on_tooltip_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    auto* win = GTK_WINDOW(t->data);
    if (gtk_window_get_type_hint(win) == GDK_WINDOW_TYPE_HINT_TOOLTIP && gtk_widget_get_visible(GTK_WIDGET(win)))
      gtk_widget_hide(GTK_WIDGET(win));
  }
  g_list_free(tops);
}

// ---- navigation guard and assets ---------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      // Main frame and sub-frames alike stay inside the application's origin.
      if (own_uri(webkit_uri_request_get_uri(req))) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!own_uri(uri)) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "foreign origin");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset = shell->config.lookup ? shell->config.lookup(path ? path : "/") : std::nullopt;
  if (!asset) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  auto* owned = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(resp, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- window events ---------------------------------------------------------------

gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (w->last_press) gdk_event_free(w->last_press);
  w->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(ev));
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  // A move configures the window too; only a change of size is a resize.
  if (ev->width == w->width && ev->height == w->height) return FALSE;
  w->width = ev->width;
  w->height = ev->height;
  if (may(w->shell, w->label, "listen")) evaluate(w, event_script("tw:resized", "null"));
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* ev, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  lib::tray_focus_rule(w->shell->app, w->label, ev->in != 0);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  Shell* shell = w->shell;
  shell->windows.erase(w->label);
  if (w->last_press) gdk_event_free(w->last_press);
  delete w;
  // Closing the last window ends the program.
  if (shell->windows.empty() && shell->loop_running) gtk_main_quit();
}

// The page's languages from the user's locale ("zh_CN.UTF-8" → "zh-CN").
std::vector<std::string> languages() {
  std::vector<std::string> out;
  for (const char* const* n = g_get_language_names(); n && *n; ++n) {
    std::string l = *n;
    if (l == "C" || l == "POSIX" || l.find('.') != std::string::npos || l.find('@') != std::string::npos) continue;
    for (char& c : l)
      if (c == '_') c = '-';
    out.push_back(l);
  }
  return out;
}

// Dark pages when the desktop prefers a dark colour scheme.
void follow_desktop_colour_scheme() {
  GSettingsSchemaSource* src = g_settings_schema_source_get_default();
  if (!src) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(src, "org.gnome.desktop.interface", TRUE);
  if (!schema) return;
  bool has = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  if (!has) return;
  GSettings* s = g_settings_new("org.gnome.desktop.interface");
  char* v = g_settings_get_string(s, "color-scheme");
  if (v && std::strcmp(v, "prefer-dark") == 0)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  g_free(v);
  g_object_unref(s);
}

// Whether the machine has a GPU render node we may use. Without one, GL is
// Mesa's software rasteriser, and compositing through it is slower than the
// web process painting on the CPU.
bool gpu_available() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    std::string path = std::string("/dev/dri/") + name;
    if (access(path.c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

// The page is one local application served from memory: nothing stored on
// disk and none of the web features it never uses. Without a GPU the web
// process paints on the CPU instead of compositing through software GL:
// the first rows come sooner and two copies of the GL rasteriser stay out.
void configure_view(WebKitWebView* view, bool gpu) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_html5_database(s, FALSE);
  webkit_settings_set_enable_html5_local_storage(s, FALSE);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  if (!gpu) webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Whether the page will show its dark theme: the stored choice, or for
// "system" the desktop's preference as the web view reports it to the page.
bool shows_dark(const std::string& theme) {
  if (theme == "dark") return true;
  if (theme == "light") return false;
  gboolean prefer = FALSE;
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &name,
               nullptr);
  // A theme forced on the program ("Adwaita:dark", "Adwaita-dark") counts as well.
  const std::string forced = g_getenv("GTK_THEME") ? g_getenv("GTK_THEME") : "";
  const std::string forced_name = forced.substr(0, forced.find(':'));
  const bool dark = prefer || (name && g_str_has_suffix(name, "-dark")) || forced.ends_with(":dark") ||
                    forced_name.ends_with("-dark");
  g_free(name);
  return dark;
}

// The window, and the web view until the page paints, in the page's
// background; the X server fills the window with it when it is mapped,
// before GTK draws anything.
void paint_background(ShellWindow* w, const std::string& colour) {
  GdkRGBA rgba;
  if (!gdk_rgba_parse(&rgba, colour.c_str())) return;
  webkit_web_view_set_background_color(w->view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window{background-color:" + colour + ";}";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_realize(GTK_WIDGET(w->window));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(GTK_WIDGET(w->window)), &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void add_start_script(WebKitUserContentManager* ucm, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// Web process tuning, read by JavaScriptCore in each web process as it
// starts (they inherit this process's environment). The page's script runs
// in short bursts (a listing's rows, a dialog) that the compiling tiers do
// not pay back at this size: with the JIT off (the interpreter alone) the
// web process keeps about 9 MiB less (its compiled code, the compilers' own
// code and their data), and the first rows come no later. A value already
// set is the user's own and stands; programs the window starts never get ours.
void tune_web_processes() {
  constexpr const char* kJit = "JSC_useJIT";
  if (g_getenv(kJit)) return;
  g_setenv(kJit, "0", FALSE);
  spawn::keep_from_children(kJit);
}

}  // namespace

std::shared_ptr<Shell> make_shell() {
  auto shell = std::make_shared<Shell>();
  follow_desktop_colour_scheme();
  tune_web_processes();
  // Ephemeral: the page keeps nothing between runs, so no website data, disk
  // cache or cookie folders are made or read at start-up. The smallest cache
  // model would drop the memory cache too, and a module preloaded by the page
  // would then be asked for, and decoded, twice.
  shell->web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(shell->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  shell->gpu = gpu_available();
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(shell->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  webkit_web_context_register_uri_scheme(shell->web_context, kScheme, on_scheme_request, shell.get(), nullptr);
  auto langs = languages();
  if (!langs.empty()) {
    std::vector<const char*> ptrs;
    for (auto& l : langs) ptrs.push_back(l.c_str());
    ptrs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(shell->web_context, ptrs.data());
  }
  return shell;
}

ShellPorts ports(const std::shared_ptr<Shell>& shell) {
  ShellPorts p;
  Shell* s = shell.get();
  p.emit = [s](std::string_view event, std::string payload) {
    main_loop::post([s, event = std::string(event), payload = std::move(payload)] { broadcast(s, event, payload); });
  };
  p.window = [s](std::string_view label) { return window_handle(s, label); };
  p.exit = [s](int status) {
    main_loop::post([s, status] {
      s->exit_status = status;
      if (s->loop_running) gtk_main_quit();
      else _exit(status);
    });
  };
  p.run_on_main = [](std::function<void()> task) -> std::expected<void, std::string> {
    main_loop::later(std::move(task));
    return {};
  };
  // The program's path is taken now: once an install has swapped its folder,
  // the process's own link names the old, removed file.
  p.restart = [restart = self_update::restarter()] {
    // Only returns when the new program could not be started; the install
    // itself stands, so the next start runs the new version.
    const std::string err = restart();
    log::error("tarnwick::updater", "restart after update failed", {{"err", err}});
    std::fprintf(stderr, "tarnwick: restart failed: %s\n", err.c_str());
  };
  return p;
}

void open_windows(Shell& shell, const Config& config, const AppHandle& app) {
  shell.config = config;
  shell.app = app;
  Shell* s = &shell;
  shell.port.app = app;
  shell.port.allowed = config.allowed;
  shell.port.window = [s](std::string_view label) { return window_handle(s, label); };
  shell.port.broadcast = [s](std::string_view event, std::string payload) { broadcast(s, event, payload); };
  // A folder's rows as tables: WebKit's hand-over of a reply to the page
  // takes time by its length, and a listing's keys and shared path heads
  // are most of it.
  shell.port.tables_from = tuning::kTablesFrom;
  for (const auto& spec : config.windows) {
    if (!spec.create) continue;
    auto* w = new ShellWindow{&shell, spec.label, nullptr, nullptr, nullptr};
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "tw", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::tw", G_CALLBACK(on_script_message), w);
    std::string values;
    for (const auto& [name, value] : config.page_values) values += "window." + name + "=" + value + ";";
    if (!values.empty()) add_start_script(ucm, values);
    webkit_user_content_manager_register_script_message_handler(ucm, "twtooltip");
    g_signal_connect(ucm, "script-message-received::twtooltip", G_CALLBACK(on_tooltip_message), nullptr);
    if (!config.probe_script.empty()) add_start_script(ucm, config.probe_script);
    if (config.on_probe) {
      webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "twprobe", nullptr);
      g_signal_connect(ucm, "script-message-with-reply-received::twprobe", G_CALLBACK(on_probe_message), &shell);
    }
    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    configure_view(w->view, shell.gpu);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w);

    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, spec.title.c_str());
    gtk_window_set_default_size(w->window, spec.width, spec.height);
    gtk_window_set_resizable(w->window, spec.resizable);
    if (spec.min_width > 0 || spec.min_height > 0) {
      GdkGeometry geo{};
      geo.min_width = spec.min_width;
      geo.min_height = spec.min_height;
      gtk_window_set_geometry_hints(w->window, nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus), w);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    if (!config.backgrounds.dark.empty() && !config.backgrounds.light.empty())
      paint_background(w, shows_dark(config.theme) ? config.backgrounds.dark : config.backgrounds.light);
    shell.windows.emplace(spec.label, w);

    std::string url = spec.url;
    if (!url.starts_with("/")) url = "/" + url;
    webkit_web_view_load_uri(w->view, (std::string(kOrigin) + url).c_str());
    gtk_widget_show_all(GTK_WIDGET(w->window));
  }
}

void start_dispatch(Shell& shell) {
  shell.dispatching = true;
  while (!shell.waiting.empty()) {
    auto next = std::move(shell.waiting.front());
    shell.waiting.pop_front();
    next();
  }
}

int run_loop(Shell& shell) {
  if (shell.windows.empty()) return shell.exit_status;
  shell.loop_running = true;
  gtk_main();
  shell.loop_running = false;
  return shell.exit_status;
}

}  // namespace tw::gtk_shell
