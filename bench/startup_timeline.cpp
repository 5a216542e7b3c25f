// Where the windowed application's first rows go: the application as it
// starts (its shell, web view, bridge and commands), with a probe script in
// the page from its first line on. In ms from the program's start: when the
// page's navigation started, when each message to the native side was sent
// and answered (with the reply's length), when the first 15 rows were in the
// page and when the frame after them was drawn, and when the page's scripts
// had run and its first render was in. Prints one JSON line and
// ends; after 30 s without rows it prints what it has, with "timedOut".
// With TW_TIMELINE_READS=1 it also notes every read of an element's layout
// that took over 1 ms (a layout forced by script), with its callers.
//   startup_timeline
// Run by startup_timeline.sh under Xvfb with a home of its own.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/gtk/app_start.h"

namespace {

// Wraps the layout getters; a slow one is a layout the script forced.
const char* kReadsProbe = R"JS((() => {
  const reads = (window.__twReads = []);
  const at = () => performance.timeOrigin + performance.now();
  const note = (what, el, t0) => {
    const took = performance.now() - t0;
    if (took <= 1) return;
    const callers = new Error().stack.split('\n').slice(2, 5).map((f) => f.replace(/^.*\/assets\//, ''));
    reads.push({ what, at: at() - took, took, el: (typeof el.className === 'string' && el.className) || el.tagName, callers });
  };
  const wrap = (proto, name) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    const nd = { configurable: true, enumerable: d.enumerable };
    if (d.value) {
      const f = d.value;
      nd.writable = true;
      nd.value = function (...a) {
        const t0 = performance.now();
        const v = f.apply(this, a);
        note(name + '()', this, t0);
        return v;
      };
    } else {
      nd.get = function () {
        const t0 = performance.now();
        const v = d.get.call(this);
        note(name, this, t0);
        return v;
      };
      if (d.set)
        nd.set = function (v) {
          const t0 = performance.now();
          d.set.call(this, v);
          note(name + '=', this, t0);
        };
    }
    Object.defineProperty(proto, name, nd);
  };
  for (const n of ['scrollWidth', 'scrollHeight', 'scrollLeft', 'scrollTop', 'clientWidth', 'clientHeight', 'getBoundingClientRect']) wrap(Element.prototype, n);
  for (const n of ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft']) wrap(HTMLElement.prototype, n);
})();
)JS";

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
  const result = { origin: performance.timeOrigin, calls, reads: window.__twReads };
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
    const char* reads = std::getenv("TW_TIMELINE_READS");
    c.probe_script = reads && *reads == '1' ? std::string(kReadsProbe) + kProbe : std::string(kProbe);
    c.on_probe = [](std::string text) {
      std::printf("{\"startMs\":%.1f,\"page\":%s}\n", start_ms, text.c_str());
      std::fflush(stdout);
      std::_Exit(0);
    };
  });
}
