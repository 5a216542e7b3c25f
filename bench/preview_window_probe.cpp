// The batch-rename dialog's live preview in the real window: the windowed
// application as it starts (its shell, web view, bridge and commands), with
// the dialog test page over one folder and a probe script in the page. For
// each character typed into the find field, the time from the dialog's
// preview timer firing to the first frame that shows the new plan, and the
// round trip of a small command sent right behind that preview beside the
// same command's round trip when nothing else runs; also when the preview's
// reply reached the page and when the page's elements last changed before
// that frame, and the bridge's floor: a message of the preview's
// size to a command that does nothing with it. Prints one JSON line.
//   preview_window_probe --harness DIST --dir DIR [--rounds N]
// Run by preview_window_bench.sh under Xvfb with a home of its own.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "shell/gtk/app_start.h"

namespace {

// In the page from its first script on. The dialog's timer is the page's
// one timeout of 120 ms; the probe runs its callback and notes the time.
const char* kProbe = R"JS((() => {
  const ROUNDS = __ROUNDS__;
  const TEXT = 'file-0';
  const probe = (o) => window.webkit.messageHandlers.twprobe.postMessage(JSON.stringify(o));
  const realTimeout = window.setTimeout.bind(window);
  // Notes when the reply to the latest preview reached the page.
  const tw = window.webkit.messageHandlers.tw;
  const post = tw.postMessage.bind(tw);
  let previewSize = 0, previewReplied = 0;
  tw.postMessage = (m) => {
    if (!m.slice(0, 200).includes('"rename_batch_preview"')) return post(m);
    previewSize = m.length;
    return post(m).then((r) => { previewReplied = performance.now(); return r; });
  };
  let onFire = null;
  window.setTimeout = (fn, delay, ...rest) =>
    realTimeout(delay === 120 && typeof fn === 'function'
      ? (...a) => { const t = performance.now(); fn(...a); if (onFire) onFire(t); }
      : fn, delay, ...rest);
  const sleep = (ms) => new Promise((r) => realTimeout(r, ms));
  const until = async (cond, what) => {
    const end = performance.now() + 120000;
    while (!cond()) {
      if (performance.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(2);
    }
  };
  // The end of the next frame.
  const painted = () => new Promise((r) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r(performance.now());
    ch.port2.postMessage(0);
  }));
  // A small command through the same message handler as every call.
  const roundTrip = () => {
    const t0 = performance.now();
    return post(JSON.stringify({ kind: 'invoke', cmd: 'update_version', args: {} })).then(() => performance.now() - t0);
  };
  const setFind = (v) => {
    const el = document.querySelector('.batch-find');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const fresh = () => { const p = document.querySelector('.batch-preview'); return p && !p.classList.contains('stale'); };
  // The last change to the page's elements: the render that shows a plan.
  let changed = 0;
  new MutationObserver(() => { changed = performance.now(); })
    .observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
  async function run() {
    await until(() => window.__harness && window.__harness.items >= 0, 'the listing');
    await until(() => document.querySelector('.batch-note') && fresh(), 'the opening preview');
    const preview = [], replied = [], committed = [], held = [], idle = [], floor = [];
    let rows = 0;
    for (let i = 0; i < 5; i++) idle.push(await roundTrip());
    for (let r = 0; r < ROUNDS; r++) {
      for (let k = 1; k <= TEXT.length; k++) {
        const fired = new Promise((res) => { onFire = res; });
        setFind(TEXT.slice(0, k));
        const t = await fired;
        onFire = null;
        // Sent right behind the preview's message.
        const behind = roundTrip();
        await until(fresh, 'the preview');
        preview.push((await painted()) - t);
        replied.push(previewReplied - t);
        committed.push(changed - t);
        held.push(await behind);
        await sleep(30);
        idle.push(await roundTrip());
      }
      // The rows the table stands for: those drawn and those its spacers hold.
      const drawn = [...document.querySelectorAll('.batch-table tbody tr.batch-row')];
      const pad = [...document.querySelectorAll('.batch-table tbody tr.vspacer')]
        .reduce((h, r) => h + r.getBoundingClientRect().height, 0);
      rows = drawn.length + Math.round(pad / drawn[0].getBoundingClientRect().height);
      setFind('');
      await until(() => document.querySelector('.batch-note') && fresh(), 'the refused empty find');
    }
    // The same command again, carrying as many bytes as the preview's message.
    const pad = 'x'.repeat(previewSize);
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      await post(JSON.stringify({ kind: 'invoke', cmd: 'update_version', args: {}, pad }));
      floor.push(performance.now() - t0);
      await sleep(30);
    }
    probe({ items: window.__harness.items, rows, previewMs: preview, repliedMs: replied, committedMs: committed,
            heldMs: held, idleMs: idle, floorMs: floor });
  }
  addEventListener('load', () => run().catch((e) => probe({ error: String(e && e.stack || e) })));
})();)JS";

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string content_type(const std::string& path) {
  auto ends = [&](const char* s) { return path.ends_with(s); };
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".html")) return "text/html";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

std::string uri_escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: preview_window_probe --harness DIST --dir DIR [--rounds N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string harness, dir;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    if (a == "--harness") harness = argv[++i];
    else if (a == "--dir") dir = argv[++i];
    else if (a == "--rounds") rounds = std::atoi(argv[++i]);
    else usage();
  }
  if (harness.empty() || dir.empty() || rounds < 1) usage();
  std::string probe = kProbe;
  probe.replace(probe.find("__ROUNDS__"), 10, std::to_string(rounds));

  return tw::app_start::run([&](tw::gtk_shell::Config& c) {
    auto assets = c.lookup;
    c.lookup = [assets, harness](const std::string& path) -> std::optional<tw::gtk_shell::Asset> {
      const std::string base = "/__harness/";
      if (!path.starts_with(base)) return assets(path);
      std::string rel = path.substr(base.size());
      if (rel.empty()) rel = "index.html";
      if (rel.find("..") != std::string::npos) return std::nullopt;
      auto bytes = read_file(harness + "/" + rel);
      if (!bytes) return std::nullopt;
      return tw::gtk_shell::Asset{content_type(rel), std::move(*bytes)};
    };
    c.windows.at(0).url = "/__harness/index.html?dir=" + uri_escape(dir) + "&lang=en";
    c.probe_script = probe;
    c.on_probe = [](std::string text) {
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
      std::_Exit(text.starts_with("{\"error\"") ? 1 : 0);
    };
  });
}
