// The batch-rename dialog's live preview over 10,000 selected entries, in
// headless Chromium against the test host: how long each keystroke in a
// rule field takes to show, beside the same typing over 10 entries, and how
// long the preview takes beside the command itself.
//   TW_TESTHOST=build/testhost/tarnwick-testhost node bench/batch_rename_page.mjs [ROUNDS]
// Fixtures go under TW_TEST_TMP (build/bench-tmp through the CMake target).
import { closeSync, mkdirSync, openSync, realpathSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { startHost, invoke, openPage } from '../tests/e2e/lib/testhost.mjs';
import { buildHarness, harnessUrl, routeHarness } from '../tests/e2e/lib/harness.mjs';

const BIG = 10000;
const SMALL = 10;
const ROUNDS = Number(process.argv[2] || 3);
const FRAME_BUDGET_MS = 16;
const TEXT = 'file-0';
// A fast typist, and one slow enough that previews land between keystrokes.
const DELAYS = [40, 160];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const ms = (x) => `${x.toFixed(1)} ms`.padStart(10);

// The test host's transport posts each call with fetch, whose body the
// renderer copies on its main thread: a cost of the test transport that the
// web view's message handler does not have. This one does what the shell
// bridge does on the main thread (the call as JSON text out, the reply's text
// parsed) and leaves the sending to a worker.
const WORKER_TRANSPORT = `(() => {
  const t = window.__TW_TRANSPORT__;
  const src = 'onmessage = async (m) => { const { id, url, text } = m.data; ' +
    'try { const r = await fetch(url, { method: "POST", body: text }); postMessage({ id, text: await r.text() }); } ' +
    'catch (e) { postMessage({ id, text: JSON.stringify({ ok: false, error: String(e) }) }); } };';
  const worker = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));
  const waiting = new Map();
  let next = 0;
  worker.onmessage = (m) => { const done = waiting.get(m.data.id); waiting.delete(m.data.id); done(m.data.text); };
  const url = new URL('/__tw/invoke', location.href).toString();
  t.invoke = async (cmd, args) => {
    const id = next++;
    const text = await new Promise((resolve) => {
      waiting.set(id, resolve);
      worker.postMessage({ id, url, text: JSON.stringify({ cmd, args, window: 'main' }) });
    });
    const env = JSON.parse(text);
    if (env.ok) return env.value === undefined ? null : env.value;
    throw env.error;
  };
})();`;

// For every key pressed in the find field: from the key's event to the end of
// the first frame that shows the new text. Also every long task.
const PROBE = `(() => {
  window.__keys = [];
  window.__long = [];
  new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); }).observe({ type: 'longtask', buffered: true });
  let down = 0;
  addEventListener('keydown', (e) => { down = e.timeStamp; }, true);
  addEventListener('input', () => {
    const t0 = down;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => window.__keys.push(performance.now() - t0);
      ch.port2.postMessage(0);
    });
  }, true);
})();`;

function folder(root, name, count) {
  const dir = join(root, name);
  mkdirSync(dir);
  for (let i = 0; i < count; i++) closeSync(openSync(join(dir, `file-${String(i).padStart(5, '0')}.txt`), 'w'));
  return dir;
}

async function typing(host, harness, dir, count, delay, transport) {
  const { page, errors, close } = await openPage(host, harnessUrl(host, dir), {
    viewport: { width: 1100, height: 720 },
    init: (transport === 'worker' ? WORKER_TRANSPORT : '') + PROBE,
    prepare: (c) => routeHarness(c, host, harness),
  });
  try {
    await page.waitForFunction((n) => window.__harness.items === n, count, { timeout: 60000 });
    // The page is in: its route would otherwise see (and copy) every call.
    await page.context().unrouteAll();
    // The opening preview (an empty find text, refused) has been answered.
    await page.waitForSelector('.batch-note', { timeout: 60000 });
    const keys = [];
    const long = [];
    const settle = [];
    for (let r = 0; r < ROUNDS; r++) {
      await page.fill('.batch-find', '');
      await page.waitForSelector('.batch-note', { timeout: 60000 });
      await page.evaluate(() => {
        window.__keys.length = 0;
        window.__long.length = 0;
      });
      await page.focus('.batch-find');
      await page.keyboard.type(TEXT, { delay });
      const typed = await page.evaluate(() => performance.now());
      await page.waitForSelector('.batch-preview:not(.stale) .batch-table', { timeout: 60000 });
      settle.push((await page.evaluate(() => performance.now())) - typed);
      await page.waitForFunction((n) => window.__keys.length >= n, TEXT.length);
      const got = await page.evaluate(() => ({ keys: window.__keys, long: window.__long }));
      keys.push(...got.keys);
      long.push(...got.long);
    }
    // The rows the table stands for: those drawn (only those in view) and
    // those its spacers hold.
    const rows = await page.evaluate(() => {
      const drawn = [...document.querySelectorAll('.batch-table tbody tr.batch-row')];
      const pad = [...document.querySelectorAll('.batch-table tbody tr.vspacer')]
        .reduce((h, r) => h + r.getBoundingClientRect().height, 0);
      return drawn.length + Math.round(pad / drawn[0].getBoundingClientRect().height);
    });
    if (rows !== Math.min(count, 200)) throw new Error(`${rows} rows shown`);
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    return { keys, long, settle };
  } finally {
    await close();
  }
}

async function main() {
  const host = await startHost();
  try {
    const root = realpathSync(host.home);
    const big = folder(root, 'big', BIG);
    const small = folder(root, 'small', SMALL);
    const harness = buildHarness();

    // The command itself over the same items and rules, straight through the host's endpoint.
    const listing = await invoke(host, 'list_dir_cmd', { path: big, showHidden: false, sortBy: 'name', sortDir: 'asc' });
    const items = listing.value.entries.map((e) => ({ path: e.path, name: e.name, isDir: e.isDir }));
    const rules = [{ kind: 'replace', find: TEXT, replacement: '', regex: false, caseSensitive: false, scope: 'stem' }];
    const direct = [];
    for (let i = 0; i < ROUNDS + 1; i++) {
      const t0 = performance.now();
      const r = await invoke(host, 'rename_batch_preview', { args: { dir: big, items, rules } });
      if (!r.ok || r.value.plan.entries.length !== BIG) throw new Error('preview failed');
      if (i) direct.push(performance.now() - t0);
    }

    // A small command sent right behind a preview, beside the same command alone.
    const roundTrip = async () => {
      const t0 = performance.now();
      await invoke(host, 'update_version', {});
      return performance.now() - t0;
    };
    const alone = [];
    const held = [];
    for (let i = 0; i < ROUNDS + 1; i++) {
      alone.push(await roundTrip());
      const preview = invoke(host, 'rename_batch_preview', { args: { dir: big, items, rules } });
      await new Promise((r) => setTimeout(r, 5));
      held.push(await roundTrip());
      await preview;
    }
    const heldBy = held.map((h) => h - median(alone));

    console.log(`batch-rename page benchmark: "${TEXT}" typed ${ROUNDS} times per case; machine load ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
    console.log(`rename_batch_preview of ${BIG} items itself (host endpoint) ${ms(median(direct))}`);
    console.log(`a command sent behind it (host endpoint) held   median ${ms(median(heldBy))}   max ${ms(Math.max(...heldBy))}   (alone ${ms(median(alone))})`);
    let met = true;
    for (const [transport, delay] of [...DELAYS.map((d) => ['worker', d]), ['fetch', DELAYS[1]]]) {
      const s = await typing(host, harness, small, SMALL, delay, transport);
      const b = await typing(host, harness, big, BIG, delay, transport);
      const worst = pct(b.keys, 95);
      const how = transport === 'worker' ? "the bridge's own work on the main thread" : "the test host's fetch transport (copies each call's body on the main thread)";
      console.log(`keys ${delay} ms apart, ${how}:`);
      console.log(`  key -> frame, ${String(SMALL).padStart(5)} items   median ${ms(median(s.keys))}   p95 ${ms(pct(s.keys, 95))}   max ${ms(Math.max(...s.keys))}`);
      console.log(`  key -> frame, ${String(BIG).padStart(5)} items   median ${ms(median(b.keys))}   p95 ${ms(worst)}   max ${ms(Math.max(...b.keys))}`);
      console.log(`  ratio ${BIG} / ${SMALL} (median)       ${(median(b.keys) / median(s.keys)).toFixed(2).padStart(10)}`);
      console.log(`  long tasks while typing, ${BIG} items: ${b.long.length}${b.long.length ? `, longest ${Math.max(...b.long).toFixed(1)} ms` : ''}`);
      // A worker's upload of a large body is slow in itself: the round trip counts through fetch only.
      if (transport === 'fetch') console.log(`  typing done -> plan shown, ${BIG} items ${ms(median(b.settle))}`);
      if (transport === 'worker') met &&= worst < 2 * FRAME_BUDGET_MS + 10;
    }
    console.log(`keystrokes over ${BIG} items shown within about two frames (p95, bridge's own work): ${met ? 'met' : 'NOT met'}`);
  } finally {
    await host.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
