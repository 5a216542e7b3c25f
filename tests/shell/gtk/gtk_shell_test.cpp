// The GTK + WebKitGTK shell with a real web view (under Xvfb): the bridge
// answers the application's own page, and the page can never leave the
// application's origin, open windows or reach the commands from elsewhere.
#include "shell/gtk/gtk_shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "helpers/harness.h"

namespace tw {
namespace {

// Spins the main loop until `done` or the time is up; the time is a cap
// only, as a busy machine may take long to start a web process.
bool spin_until(const std::function<bool()>& done, int seconds = 90) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done();
}

// The web views of every top-level window.
std::vector<WebKitWebView*> all_views() {
  GList* tops = gtk_window_list_toplevels();
  std::vector<WebKitWebView*> views;
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) views.push_back(WEBKIT_WEB_VIEW(child));
  }
  g_list_free(tops);
  return views;
}

WebKitWebView* find_view() {
  auto views = all_views();
  return views.empty() ? nullptr : views.back();
}

int toplevel_windows() {
  GList* tops = gtk_window_list_toplevels();
  int n = 0;
  for (GList* l = tops; l; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
        gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
      ++n;
  g_list_free(tops);
  return n;
}

// A shell and its application (data folder in a temp folder), configured
// with the window "main" and every shell operation granted to it alone.
class GtkShell : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
    shell = gtk_shell::make_shell();
    ShellPorts ports = gtk_shell::ports(shell);
    ports.app_data_dir = [dir = data.path()]() -> std::expected<std::string, std::string> { return dir; };
    app = std::make_shared<App>(std::move(ports));
    config.windows.push_back({"main", "index.html", "Tarnwick", 400, 300, 0, 0, true, true});
    config.allowed = [](std::string_view label, std::string_view) { return label == "main"; };
  }
  // Every window of the configuration shows `page`; calls are answered at once.
  void open_all(const char* page) {
    config.lookup = [page](const std::string&) -> std::optional<gtk_shell::Asset> {
      return gtk_shell::Asset{"text/html", page};
    };
    gtk_shell::open_windows(*shell, config, app);
    gtk_shell::start_dispatch(*shell);
  }
  void add_tray_window() {
    config.windows.push_back({"tray-menu", "tray-menu.html", "Tray", 200, 150, 0, 0, true, true});
  }
  test::TempDir data;
  std::shared_ptr<gtk_shell::Shell> shell;
  AppHandle app;
  gtk_shell::Config config;
};

// The page reports what it saw in its title.
const char* kPage = R"(<!doctype html><html><body><script>
const send = (m) => window.webkit.messageHandlers.tw.postMessage(JSON.stringify(m)).then(JSON.parse);
let framed = false;
window.addEventListener('message', (e) => { if (e.data === 'framed') framed = true; });
(async () => {
  const ok = await send({kind: 'invoke', cmd: 'state_get_cmd', args: {}});
  const unknown = await send({kind: 'invoke', cmd: 'nope', args: {}});
  const listed = await send({kind: 'invoke', cmd: 'fav_add_cmd', args: ['/by-array']});
  // A reply beyond ASCII reaches the page as it was written.
  const wide = await send({kind: 'invoke', cmd: 'n\u00f6-\u7167\u7247', args: {}});
  // A large reply, handed over after the call sent behind it, arrives whole.
  const long = 'x'.repeat(70000);
  const [large, behind] = await Promise.all([send({kind: 'invoke', cmd: long, args: {}}),
                                             send({kind: 'invoke', cmd: 'nope', args: {}})]);
  const whole = large.error === 'Command ' + long + ' not found' && behind.error === 'Command nope not found';
  const frame = document.createElement('iframe');
  frame.src = 'data:text/html,<script>parent.postMessage("framed", "*")</' + 'script>';
  document.body.appendChild(frame);
  await new Promise((r) => setTimeout(r, 300));
  document.title = 'ready:' + ok.ok + ':' + unknown.error + ':' + listed.error + ':' + wide.error + ':whole=' + whole + ':framed=' + framed;
  setTimeout(() => { location.href = 'data:text/html,<title>escaped</title>'; }, 50);
})();
</script></body></html>)";

TEST_F(GtkShell, BridgeAnswersOwnPageAndNavigationStaysInside) {
  int lookups_elsewhere = 0;
  config.lookup = [&](const std::string& path) -> std::optional<gtk_shell::Asset> {
    if (path != "/index.html") ++lookups_elsewhere;
    return gtk_shell::Asset{"text/html", kPage};
  };
  gtk_shell::open_windows(*shell, config, app);
  gtk_shell::start_dispatch(*shell);

  WebKitWebView* view = find_view();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(spin_until([&] {
    const char* t = webkit_web_view_get_title(view);
    return t && std::string(t).starts_with("ready:");
  })) << (webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "(no title)");
  // Arguments that are no object are refused as the test host refuses them.
  EXPECT_STREQ(
      webkit_web_view_get_title(view),
      "ready:true:Command nope not found:args must be an object:Command nö-照片 not found:whole=true:framed=false");

  // Give the delayed navigation and the frame time to be refused.
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  spin_until([&] { return std::chrono::steady_clock::now() > settle; }, 5);
  EXPECT_STREQ(webkit_web_view_get_uri(view), "twapp://localhost/index.html");
  EXPECT_STRNE(webkit_web_view_get_title(view), "escaped");
  EXPECT_EQ(toplevel_windows(), 1);
  EXPECT_EQ(lookups_elsewhere, 0);
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// Each page reports in its title what its own emit answered and which
// events reached it.
const char* kEventsPage = R"(<!doctype html><html><body><script>
const send = (m) => window.webkit.messageHandlers.tw.postMessage(JSON.stringify(m)).then(JSON.parse);
const name = location.pathname === '/index.html' ? 'main' : 'tray';
const got = [];
let emitted = '?';
const show = () => { document.title = name + ':' + emitted + ':' + got.join(','); };
window.__twEvent = (event) => { got.push(event); show(); };
(async () => {
  const r = await send({kind: 'emit', event: name + '-said', payload: 1});
  emitted = r.ok ? 'ok' : r.error;
  show();
})();
</script></body></html>)";

TEST_F(GtkShell, EventsAreAShellOperationOfTheMainWindowOnly) {
  add_tray_window();
  open_all(kEventsPage);

  WebKitWebView *main = nullptr, *tray = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    if (std::string(gtk_window_get_title(GTK_WINDOW(l->data))) == "Tray") tray = WEBKIT_WEB_VIEW(child);
    else main = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(tops);
  ASSERT_TRUE(main && tray);
  auto title = [](WebKitWebView* v) {
    const char* t = webkit_web_view_get_title(v);
    return std::string(t ? t : "");
  };
  ASSERT_TRUE(spin_until([&] { return title(main) == "main:ok:main-said" && title(tray).starts_with("tray:"); }))
      << title(main) << " / " << title(tray);
  EXPECT_EQ(title(tray), "tray:event.emit not allowed on window tray-menu:");

  // Events from the native side reach only the pages that may listen.
  app->emit("update-state", "null");
  ASSERT_TRUE(spin_until([&] { return title(main) == "main:ok:main-said,update-state"; })) << title(main);
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  spin_until([&] { return std::chrono::steady_clock::now() > settle; }, 5);
  EXPECT_EQ(title(tray), "tray:event.emit not allowed on window tray-menu:");
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(tray)));
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(main)));
}

// Each page reports what a command and a window operation answered it.
const char* kCallsPage = R"(<!doctype html><html><body><script>
const send = (m) => window.webkit.messageHandlers.tw.postMessage(JSON.stringify(m)).then(JSON.parse);
const name = location.pathname === '/index.html' ? 'main' : 'tray';
const text = (r) => (r.ok ? 'ok=' + JSON.stringify(r.value) : 'err=' + r.error);
(async () => {
  const version = await send({kind: 'invoke', cmd: 'update_version', args: {}});
  const op = await send({kind: 'window', op: 'isMaximized'});
  document.title = name + '|' + text(version) + '|' + text(op);
})();
</script></body></html>)";

TEST_F(GtkShell, EveryWindowCallsCommandsOnlyMainUsesWindowOperations) {
  add_tray_window();
  open_all(kCallsPage);

  const std::vector<WebKitWebView*> views = all_views();
  ASSERT_EQ(views.size(), 2u);
  auto titles = [&] {
    std::set<std::string> out;
    for (WebKitWebView* v : views) {
      const char* t = webkit_web_view_get_title(v);
      if (t && std::strchr(t, '|')) out.insert(t);
    }
    return out;
  };
  ASSERT_TRUE(spin_until([&] { return titles().size() == 2; }));
  const std::set<std::string> want = {
      "main|ok=\"0.1.0\"|ok=false",
      "tray|ok=\"0.1.0\"|err=window.isMaximized not allowed on window tray-menu",
  };
  EXPECT_EQ(titles(), want);
  for (WebKitWebView* v : views) gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
}

// The page counts the resize notifications it hears.
const char* kResizePage = R"(<!doctype html><html><body><script>
let n = 0;
window.__twEvent = (event) => { if (event === 'tw:resized') document.title = 'resized:' + ++n; };
document.title = 'resized:0';
</script></body></html>)";

TEST_F(GtkShell, OnlyAChangeOfSizeIsAResizeNotification) {
  open_all(kResizePage);
  WebKitWebView* view = find_view();
  ASSERT_NE(view, nullptr);
  GtkWindow* win = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  auto count = [&] {
    const char* t = webkit_web_view_get_title(view);
    std::string s = t ? t : "";
    return s.starts_with("resized:") ? std::stoi(s.substr(8)) : -1;
  };
  auto settle = [](int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    spin_until([&] { return std::chrono::steady_clock::now() > end; }, 5);
  };
  ASSERT_TRUE(spin_until([&] { return count() >= 0; }));
  // The window's first configuration tells the page its size.
  gtk_window_resize(win, 500, 350);
  ASSERT_TRUE(spin_until([&] { return count() > 0; }));
  settle(300);
  const int before = count();

  gtk_window_move(win, 37, 41);
  ASSERT_TRUE(spin_until([&] {
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    return x == 37 && y == 41;
  }));
  settle(300);
  EXPECT_EQ(count(), before) << "a move is no resize";

  gtk_window_resize(win, 520, 380);
  ASSERT_TRUE(spin_until([&] { return count() > before; }));
  settle(300);
  EXPECT_EQ(count(), before + 1);
  gtk_widget_destroy(GTK_WIDGET(win));
}

}  // namespace
}  // namespace tw
