// The batch-rename dialog's Apply over a whole folder in the real window:
// the windowed application as it starts (its shell, web view, bridge,
// commands and folder watcher) on the main page with one pane over DIR. A
// script in the page selects every entry, opens the batch-rename dialog,
// sets one replace rule and clicks Apply; this program notes, on its own
// clock, the click, the first and the last rename on the disk (inotify on
// DIR, in a thread of its own), the dialog's close and the pane's listing of
// the new names. The page adds what it saw of the bridge meanwhile: when the
// apply's reply came, the folder's change events and the listings it asked
// for. Prints one JSON line.
//   batch_apply_window_probe --dir DIR --find TEXT --replace TEXT
// Run by batch_apply_window_bench.sh under Xvfb with a home of its own.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "shell/gtk/app_start.h"

namespace {

// In the page from its first script on, the main window's page only.
const char* kProbe = R"JS((() => {
  if (new URLSearchParams(location.search).get('window') !== null) return;
  const FIND = __FIND__, REPLACE = __REPLACE__, COUNT = __COUNT__;
  const probe = (o) => window.webkit.messageHandlers.twprobe.postMessage(JSON.stringify(o));
  const t0 = () => performance.now();
  let clicked = 0;
  const since = () => t0() - clicked;
  // What the bridge carries: the apply's reply, listings asked for, events heard.
  const seen = { applySent: -1, applyReplied: -1, applyBytes: 0, lists: [], events: [] };
  const tw = window.webkit.messageHandlers.tw;
  const post = tw.postMessage.bind(tw);
  tw.postMessage = (m) => {
    const head = m.slice(0, 300);
    if (clicked && head.includes('"rename_batch_apply"')) {
      seen.applySent = since();
      seen.applyBytes = m.length;
      return post(m).then((r) => { seen.applyReplied = since(); return r; });
    }
    if (clicked && head.includes('"list_dir_cmd"')) {
      const at = since();
      return post(m).then((r) => { seen.lists.push([Math.round(at), Math.round(since())]); return r; });
    }
    return post(m);
  };
  let hear = null;
  Object.defineProperty(window, '__twEvent', {
    configurable: true,
    get: () => hear && ((event, payload) => {
      if (clicked && event === 'fs-changed') seen.events.push(Math.round(since()));
      return hear(event, payload);
    }),
    set: (f) => { hear = f; },
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (cond, what) => {
    const end = t0() + 300000;
    while (!cond()) {
      if (t0() > end) throw new Error('timed out waiting for ' + what);
      await sleep(5);
    }
  };
  const text = (sel) => document.querySelector(sel)?.textContent ?? '';
  const key = (el, k, mods = {}) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods }));
  const setValue = (el, v) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  async function run() {
    await until(() => text('.status-items').startsWith(String(COUNT)), 'the listing');
    const list = document.querySelector('.pane .listwrap');
    list.focus();
    key(list, 'a', { ctrlKey: true });
    await until(() => text('.status-sel').startsWith(String(COUNT)), 'every entry selected');
    key(list, 'F2');
    await until(() => document.querySelector('dialog[open] .batch-find'), 'the dialog');
    const inputs = document.querySelectorAll('dialog[open] .rule-row input[type="text"]');
    setValue(inputs[0], FIND);
    setValue(inputs[1], REPLACE);
    const button = () => document.querySelector('dialog[open] .dlg-actions .btn-primary');
    await until(() => button() && !button().disabled && document.querySelector('.batch-preview:not(.stale) .badge.st-ok'), 'the plan');
    await sleep(200);
    clicked = t0();
    probe({ t: 'click' });
    button().click();
    await until(() => !document.querySelector('dialog[open]'), 'the dialog closed');
    probe({ t: 'closed' });
    const note = text('.status-note');
    await until(() => [...document.querySelectorAll('.pane .name-text')].some((e) => e.textContent.startsWith(REPLACE)), 'the new names listed');
    probe({ t: 'listed' });
    // The watcher's last events for the burst come up to a second later.
    await sleep(3000);
    probe({ t: 'done', note, closedMs: Math.round(since()), ...seen });
  }
  addEventListener('load', () => run().catch((e) => probe({ t: 'done', error: String(e && e.message) + ' ' + String(e && e.stack) })));
})();)JS";

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// First and last rename in the folder, on this program's clock.
struct Renames {
  std::mutex mutex;
  double first = -1, last = -1;
  long moves = 0;
};

void watch(const std::string& dir, Renames& r) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "batch_apply_window_probe: cannot watch %s\n", dir.c_str());
    std::exit(2);
  }
  alignas(inotify_event) char buf[1 << 16];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    const double t = now_ms();
    long count = 0;
    for (char* at = buf; at < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(at);
      if (e->mask & IN_MOVED_TO) ++count;
      at += sizeof(inotify_event) + e->len;
    }
    std::lock_guard lock(r.mutex);
    if (r.first < 0) r.first = t;
    r.last = t;
    r.moves += count;
  }
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: batch_apply_window_probe --dir DIR --count N --find TEXT --replace TEXT\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, find, replace;
  long count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    if (a == "--dir") dir = argv[++i];
    else if (a == "--count") count = std::atol(argv[++i]);
    else if (a == "--find") find = argv[++i];
    else if (a == "--replace") replace = argv[++i];
    else usage();
  }
  if (dir.empty() || find.empty() || count <= 0) usage();
  std::string probe = kProbe;
  auto put = [&](const std::string& name, const std::string& value) {
    probe.replace(probe.find(name), name.size(), value);
  };
  put("__FIND__", nlohmann::json(find).dump());
  put("__REPLACE__", nlohmann::json(replace).dump());
  put("__COUNT__", std::to_string(count));

  static Renames renames;
  std::thread(watch, dir, std::ref(renames)).detach();
  static double clicked = 0, closed = 0, listed = 0;
  return tw::app_start::run([&](tw::gtk_shell::Config& c) {
    c.probe_script = probe;
    c.on_probe = [](std::string text) {
      const double t = now_ms();
      auto m = nlohmann::json::parse(text, nullptr, false);
      const std::string kind = m.is_object() ? m.value("t", "") : "";
      if (kind == "click") clicked = t;
      else if (kind == "closed") closed = t;
      else if (kind == "listed") listed = t;
      else if (kind == "done") {
        std::lock_guard lock(renames.mutex);
        m.erase("t");
        m["renamesMs"] = renames.last - renames.first;
        m["moves"] = renames.moves;
        m["clickToFirstRenameMs"] = renames.first - clicked;
        m["lastRenameToCloseMs"] = closed - renames.last;
        m["clickToCloseMs"] = closed - clicked;
        m["clickToListedMs"] = listed - clicked;
        std::printf("%s\n", m.dump().c_str());
        std::fflush(stdout);
        std::_Exit(m.contains("error") ? 1 : 0);
      }
    };
  });
}
