// Test helper for the window under Xvfb: waits for a top-level window by
// title, takes a PNG screenshot of it, resizes it, and asks it to close the
// way a window manager does (WM_DELETE_WINDOW).
//   xwin wait TITLE SECONDS | xwin shot TITLE FILE.png | xwin size TITLE WIDTH HEIGHT | xwin close TITLE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Window find(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

// Windows come and go while the tree is walked (the web view's helpers
// among them): an error about a window that has just gone is no failure.
Window find_top(Display* d, const std::string& title) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  Window w = find(d, DefaultRootWindow(d), title);
  gdk_x11_display_error_trap_pop_ignored(display);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  gtk_init(nullptr, nullptr);
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  std::string cmd = argv[1], title = argv[2];
  if (cmd == "wait") {
    int seconds = argc > 3 ? std::atoi(argv[3]) : 30;
    for (int i = 0; i < seconds * 10; ++i) {
      if (find_top(d, title)) return 0;
      usleep(100000);
    }
    return 1;
  }
  Window w = find_top(d, title);
  if (!w) {
    std::fprintf(stderr, "xwin: no window titled %s\n", title.c_str());
    return 1;
  }
  if (cmd == "shot" && argc > 3) {
    GdkWindow* gw = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), w);
    int width = gdk_window_get_width(gw), height = gdk_window_get_height(gw);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, width, height);
    if (!pb || !gdk_pixbuf_save(pb, argv[3], "png", nullptr, nullptr)) return 1;
    return 0;
  }
  if (cmd == "size" && argc > 4) {
    // Without a window manager the server applies the request itself; the
    // window lays out again on the ConfigureNotify it gets.
    XResizeWindow(d, w, static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4])));
    XSync(d, False);
    return 0;
  }
  if (cmd == "close") {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    // A round trip: the server has handled the request before we go away
    // (requests still unread when a client disconnects can be dropped).
    XSync(d, False);
    return 0;
  }
  return 2;
}
