# The built main page in WebKitGTK (the web view of the windowed
# application), with a stand-in transport that offers an update: the update
# dialog stays open however often Escape is pressed, while a plain modal
# dialog in the same page closes on the first Escape. Key presses are real
# X key events sent to the window. Needs a display (run under with_xvfb.sh).
#   webkit_dialog.py DIST_DIR [SCREENSHOT]
import json
import mimetypes
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_foreign("cairo")
from gi.repository import Gdk, Gio, GLib, Gtk, WebKit2  # noqa: E402

DIST = sys.argv[1]
SHOT = sys.argv[2] if len(sys.argv) > 2 else None
SCHEME = "twtest"

# The page's transport as the browser tests inject theirs, answering from a
# fixed state: an offered update, English, the dark theme, a home folder of three entries.
TRANSPORT = """
(() => {
  const offered = { phase: 'available', version: '0.2.0', currentVersion: '0.1.0', percent: 0, error: null,
    notes: 'Release notes' };
  const entry = (name, isDir) => ({ name, path: '/home/u/' + name, isDir, isHidden: false, readonly: false,
    createdMs: 0, size: isDir ? 0 : 2048, mtimeMs: 1765000000000 });
  const replies = {
    update_state: offered, update_version: '0.1.0',
    list_drives_cmd: [{ letter: '/home/u', root: '/home/u', label: null, kind: 'home', freeBytes: 0, totalBytes: 0 }],
    list_dir_cmd: { path: '/home/u', entries: [entry('Documents', true), entry('notes.md', false), entry('photo.png', false)],
      truncated: false, total: 3, readMs: 1 },
    state_get_cmd: { prefs: { theme: 'dark', lang: 'en' } },
  };
  const handlers = [];
  window.__TW_TRANSPORT__ = {
    invoke: async (cmd) => (cmd in replies ? replies[cmd] : null),
    emit: async (event, payload) => handlers.forEach((h) => h(event, payload)),
    onEvent: (h) => handlers.push(h),
    window: async () => null,
  };
  window.__escapes = 0;
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.__escapes++; }, true);
})();
"""


def serve(request):
    path = request.get_path().lstrip("/") or "index.html"
    file = os.path.realpath(os.path.join(DIST, path))
    if not file.startswith(os.path.realpath(DIST) + os.sep) or not os.path.isfile(file):
        file = os.path.join(DIST, "index.html")
    with open(file, "rb") as f:
        data = f.read()
    mime = "text/javascript" if file.endswith(".js") else (mimetypes.guess_type(file)[0] or "application/octet-stream")
    request.finish(Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data)), len(data), mime)


context = WebKit2.WebContext.get_default()
context.register_uri_scheme(SCHEME, serve)
security = context.get_security_manager()
security.register_uri_scheme_as_secure(SCHEME)
security.register_uri_scheme_as_cors_enabled(SCHEME)

content = WebKit2.UserContentManager()
content.add_script(
    WebKit2.UserScript.new(
        TRANSPORT,
        WebKit2.UserContentInjectedFrames.TOP_FRAME,
        WebKit2.UserScriptInjectionTime.START,
        None,
        None,
    )
)
view = WebKit2.WebView.new_with_user_content_manager(content)
window = Gtk.Window(title="dialog test")
window.set_default_size(800, 600)
window.add(view)
window.show_all()
view.load_uri(f"{SCHEME}:///index.html")

failures = []


# Caps only: each wait ends as soon as its condition holds, and a busy
# machine may take long to start the web process and load the page.
def spin_until(done, seconds=90):
    end = GLib.get_monotonic_time() + seconds * 1_000_000
    while not done() and GLib.get_monotonic_time() < end:
        Gtk.main_iteration_do(False)
        GLib.usleep(2000)
    return done()


def js(script):
    """Runs script in the page and gives its JSON-encoded result back."""
    box = {}

    def finished(v, result):
        try:
            box["value"] = json.loads(v.evaluate_javascript_finish(result).to_string())
        except GLib.Error as e:
            box["error"] = e.message
        except ValueError:
            # No JSON (a page still being replaced): no value yet.
            box["value"] = None

    view.evaluate_javascript(f"JSON.stringify(({script}))", -1, None, None, None, finished)
    spin_until(lambda: box, 60)
    if "error" in box:
        raise RuntimeError(box["error"])
    return box.get("value")


def press_escape():
    gdk_window = window.get_window()
    display = Gdk.Display.get_default()
    keyboard = display.get_default_seat().get_keyboard()
    _, keys = Gdk.Keymap.get_for_display(display).get_entries_for_keyval(Gdk.KEY_Escape)
    for kind in (Gdk.EventType.KEY_PRESS, Gdk.EventType.KEY_RELEASE):
        event = Gdk.Event.new(kind)
        event.key.window = gdk_window
        event.key.send_event = 0
        event.key.time = Gtk.get_current_event_time()
        event.key.keyval = Gdk.KEY_Escape
        event.key.hardware_keycode = keys[0].keycode
        event.set_device(keyboard)
        Gtk.main_do_event(event)
    # Let the web process handle it.
    end = GLib.get_monotonic_time() + 150_000
    while GLib.get_monotonic_time() < end:
        Gtk.main_iteration_do(False)
        GLib.usleep(2000)


def check(name, ok):
    print(("ok    " if ok else "FAIL  ") + name, flush=True)
    if not ok:
        failures.append(name)


def wait_js(script, seconds=90):
    return spin_until(lambda: js(script) is True, seconds)


window.present()
view.grab_focus()
check("the page shows the update dialog", wait_js("document.querySelector('dialog.up-dlg')?.open === true"))
check("the offer's title", js("document.querySelector('.dlg-title')?.textContent") == "Update available: 0.2.0")

for _ in range(3):
    press_escape()
check("Escape reached the page three times", wait_js("window.__escapes === 3"))
check("the update dialog is still open", js("document.querySelector('dialog.up-dlg').open") is True)
check("the status button did not appear", js("document.querySelector('.status-btn') === null") is True)

if SHOT:
    os.makedirs(os.path.dirname(os.path.abspath(SHOT)), exist_ok=True)
    box = {}
    view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None,
                      lambda v, r: box.update(surface=v.get_snapshot_finish(r)))
    if spin_until(lambda: box, 60):
        box["surface"].write_to_png(SHOT)

# A control: in the same page, a plain modal dialog closes on Escape, so the
# key presses above would have closed a dialog that allows it.
js("document.querySelector('dialog.up-dlg').querySelector('.dlg-head .btn').click(), true")
check("Later closes the update dialog", wait_js("document.querySelector('dialog.up-dlg').open === false"))
js("(() => { const d = document.createElement('dialog'); d.id = 'plain'; d.innerHTML = '<button>x</button>';"
   " document.body.appendChild(d); d.showModal(); return true; })()")
press_escape()
check("a plain dialog closes on Escape", wait_js("document.getElementById('plain').open === false"))

sys.exit(1 if failures else 0)
