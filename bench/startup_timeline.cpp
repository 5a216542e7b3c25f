// Where the windowed application's first rows go: the application as it
// starts (its shell, web view, bridge and commands), with a probe script in
// the page from its first line on. In ms from the program's start: when the
// page's navigation started, when each message to the native side was sent
// and answered (with the reply's length), when the first 15 rows were in the
// page and when the frame after them was drawn, and when the page's scripts
// had run and its first render was in. Prints one JSON line and
// ends; after 30 s without rows it prints what it has, with "timedOut".
//   startup_timeline
// Run by startup_timeline.sh under Xvfb with a home of its own.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/gtk/app_start.h"

namespace {

// Times are the page's own clock: navigation start plus performance.now().
const char* kProbe = R"JS((() => {
  const at = () => performance.timeOrigin + performance.now();
  const calls = [];
  const tw = window.webkit.messageHandlers.tw;
  const post = tw.postMessage.bind(tw);
  tw.postMessage = (text) => {
    let name = '?';
    try {
      const m = JSON.parse(text);
      name = m.cmd || m.op || m.event || m.kind;
    } catch (e) {}
    const call = { name, sent: at() };
    calls.push(call);
    return Promise.resolve(post(text)).then((r) => {
      call.replied = at();
      call.length = typeof r === 'string' ? r.length : -1;
      return r;
    });
  };
  const result = { origin: performance.timeOrigin, calls };
  let sent = false;
  const send = () => {
    if (sent) return;
    sent = true;
    result.marks = performance.getEntriesByType('mark').map((m) => [m.name, performance.timeOrigin + m.startTime]);
    window.webkit.messageHandlers.twprobe.postMessage(JSON.stringify(result));
  };
  const watch = new MutationObserver(() => {
    const app = document.getElementById('app');
    if (!result.firstRender && app && app.firstChild) result.firstRender = at();
    if (document.querySelectorAll('.listwrap tr.row').length < 15) return;
    watch.disconnect();
    result.rows = at();
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        result.painted = at();
        // The page's script: from the end of the document's parsing (the
        // module has run) to its first render.
        const nav = performance.getEntriesByType('navigation')[0];
        if (nav) result.scriptsDone = performance.timeOrigin + nav.domContentLoadedEventEnd;
        // The calls the first rows set off are answered too.
        setTimeout(send, 200);
      };
      ch.port2.postMessage(0);
    });
  });
  watch.observe(document, { childList: true, subtree: true });
  setTimeout(() => {
    result.timedOut = true;
    send();
  }, 30000);
})())JS";

double start_ms;

}  // namespace

int main() {
  start_ms = static_cast<double>(g_get_real_time()) / 1000.0;
  return tw::app_start::run([](tw::gtk_shell::Config& c) {
    c.probe_script = kProbe;
    c.on_probe = [](std::string text) {
      std::printf("{\"startMs\":%.1f,\"page\":%s}\n", start_ms, text.c_str());
      std::fflush(stdout);
      std::_Exit(0);
    };
  });
}
