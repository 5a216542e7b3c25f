// The real window's tooltips under Xvfb: the windowed application as it
// starts, with a script in its page that drives the pointer and keys through
// XTest (real X input, as a user's) and reads the tooltips GTK shows, by
// asking this program. The page's script posts one request at a time to the
// message handler "twprobe"; the answer comes back as window.__tipAnswer(json).
// Requests: {op:"move", x, y} (page pixels), {op:"button", down}, {op:"key", name}
// (an X keysym name), {op:"size", width, height} (the window's), {op:"tip"} (the
// tooltip on screen: {shown, text} and whether the web view has one to show,
// has), {op:"shown"} (every tooltip text shown since
// the last such request, in order), {op:"shot", name} (the screen under the
// window, its tooltips included, as ARTIFACTS/name.png), {op:"done", ...}
// (printed; the program ends, 0 when it holds no "error").
//   tooltip_probe SCRIPT.js ARTIFACTS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/gtk/app_start.h"

// After the program's headers: X11's macros (Bool, None) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

// The page's end of the exchange, run before the page's own scripts.
const char* kPrelude = R"JS((() => {
  let waiting = null;
  window.__tipAnswer = (a) => { const w = waiting; waiting = null; w && w(a); };
  window.__tipAsk = (req) => new Promise((resolve) => {
    waiting = resolve;
    window.webkit.messageHandlers.twprobe.postMessage(JSON.stringify(req));
  });
})();
)JS";

WebKitWebView* find_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  WebKitWebView* found = nullptr;
  for (GList* k = kids; k && !found; k = k->next) found = find_view(GTK_WIDGET(k->data));
  g_list_free(kids);
  return found;
}

// The main window's web view: the first top-level holding one.
WebKitWebView* main_view() {
  GList* tops = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* t = tops; t && !view; t = t->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(t->data))) view = find_view(GTK_WIDGET(t->data));
  g_list_free(tops);
  return view;
}

void label_texts(GtkWidget* w, std::string& out) {
  if (GTK_IS_LABEL(w)) {
    if (!out.empty()) out += "\n";
    out += gtk_label_get_text(GTK_LABEL(w));
    return;
  }
  if (!GTK_IS_CONTAINER(w)) return;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* k = kids; k; k = k->next) label_texts(GTK_WIDGET(k->data), out);
  g_list_free(kids);
}

// GTK's tooltip windows: pop-ups with the tooltip type hint.
std::vector<GtkWindow*> tooltip_windows() {
  std::vector<GtkWindow*> out;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    auto* w = GTK_WINDOW(t->data);
    if (gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_TOOLTIP) out.push_back(w);
  }
  g_list_free(tops);
  return out;
}

std::vector<std::string> shown_since;  // texts of tooltips mapped since the last "shown" request
std::vector<GtkWindow*> watched;

void on_tip_map(GtkWidget* w, gpointer) {
  std::string text;
  label_texts(w, text);
  shown_since.push_back(text);
}

// Every tooltip window is watched for its showing from when it first exists.
void watch_tooltips() {
  for (GtkWindow* w : tooltip_windows()) {
    bool known = false;
    for (GtkWindow* k : watched) known = known || k == w;
    if (known) continue;
    watched.push_back(w);
    g_signal_connect(w, "map", G_CALLBACK(on_tip_map), nullptr);
  }
}

std::string quote(const std::string& s) { return nlohmann::json(s).dump(); }

void answer(WebKitWebView* view, const std::string& json) {
  std::string js = "window.__tipAnswer(" + json + ")";
  webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string artifacts;

void handle(const std::string& text) {
  WebKitWebView* view = main_view();
  auto req = nlohmann::json::parse(text, nullptr, false);
  if (!view || !req.is_object()) {
    std::fprintf(stderr, "tooltip_probe: a request it cannot read: %s\n", text.c_str());
    std::exit(2);
  }
  watch_tooltips();
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  std::string op = req.value("op", "");
  if (op == "done") {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    std::_Exit(req.contains("error") ? 1 : 0);
  }
  if (op == "move") {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    int tx = 0, ty = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), top, req.value("x", 0), req.value("y", 0), &tx, &ty);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    XTestFakeMotionEvent(d, DefaultScreen(d), ox + tx, oy + ty, CurrentTime);
    XFlush(d);
    answer(view, "{}");
  } else if (op == "button") {
    XTestFakeButtonEvent(d, 1, req.value("down", false) ? True : False, CurrentTime);
    XFlush(d);
    answer(view, "{}");
  } else if (op == "key") {
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(req.value("name", "").c_str()));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
    answer(view, "{}");
  } else if (op == "size") {
    gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), req.value("width", 960),
                      req.value("height", 640));
    answer(view, "{}");
  } else if (op == "shot") {
    GdkRectangle r;
    gdk_window_get_frame_extents(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view))), &r);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
    const std::string file = artifacts + "/" + req.value("name", "shot") + ".png";
    GError* err = nullptr;
    if (!pb || !gdk_pixbuf_save(pb, file.c_str(), "png", &err, nullptr)) {
      std::fprintf(stderr, "tooltip_probe: no picture %s: %s\n", file.c_str(), err ? err->message : "none taken");
      std::exit(2);
    }
    g_object_unref(pb);
    answer(view, "{}");
  } else if (op == "tip") {
    std::string shown_text;
    bool shown = false;
    for (GtkWindow* w : tooltip_windows()) {
      if (!gtk_widget_get_mapped(GTK_WIDGET(w))) continue;
      shown = true;
      label_texts(GTK_WIDGET(w), shown_text);
    }
    answer(view, std::string("{\"shown\":") + (shown ? "true" : "false") + ",\"text\":" + quote(shown_text) +
                     ",\"has\":" + (gtk_widget_get_has_tooltip(GTK_WIDGET(view)) ? "true" : "false") + "}");
  } else if (op == "shown") {
    std::string list = "[";
    for (const auto& s : shown_since) list += (list.size() > 1 ? "," : "") + quote(s);
    shown_since.clear();
    answer(view, list + "]");
  } else {
    std::fprintf(stderr, "tooltip_probe: no such request: %s\n", op.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tooltip_probe SCRIPT.js ARTIFACTS\n");
    return 2;
  }
  artifacts = argv[2];
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tooltip_probe: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string script(std::istreambuf_iterator<char>(in), {});
  return tw::app_start::run([&](tw::gtk_shell::Config& c) {
    c.probe_script = std::string(kPrelude) + script;
    c.on_probe = [](std::string text) { handle(text); };
  });
}
