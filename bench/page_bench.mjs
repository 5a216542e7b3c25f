// The main page with a folder of 20,000 entries in headless Chromium against
// the test host: how long the page takes from the listing's reply to rows on
// screen, beside the time of "list_dir_cmd" itself, and what each frame costs
// while the whole folder is scrolled through.
//   TW_TESTHOST=build/testhost/tarnwick-testhost node bench/page_bench.mjs [RUNS]
// Fixtures go under TW_TEST_TMP (build/bench-tmp through the CMake target).
import { closeSync, mkdirSync, openSync, realpathSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { startHost, invoke, openPage, RECORD_CALLS } from '../tests/e2e/lib/testhost.mjs';
import { median, PAINT_PROBE, refreshPainted } from './page_probe.mjs';

const COUNT = 20000;
const RUNS = Number(process.argv[2] || 7);
const FRAME_BUDGET_MS = 16;
// A fast wheel: the whole folder of 600,000 px in half a minute.
const SCROLL_SPEED = 20000;

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const ms = (x) => `${x.toFixed(1)} ms`.padStart(10);

async function main() {
  const host = await startHost();
  try {
    const home = realpathSync(host.home);
    const big = join(home, 'big');
    mkdirSync(big);
    for (let i = 0; i < COUNT; i++) closeSync(openSync(join(big, `file-${String(i).padStart(5, '0')}.txt`), 'w'));
    const stateDir = join(host.env.XDG_DATA_HOME, 'com.tarnwick.app');
    mkdirSync(stateDir, { recursive: true });
    writeFileSync(join(stateDir, 'state.json'), JSON.stringify({ prefs: { lang: 'en', theme: 'dark' }, workspace: { layout: 'one', panes: [{ path: big }] } }));

    // The command itself, straight through the host's endpoint, warm.
    const args = { path: big, showHidden: false, sortBy: 'name', sortDir: 'asc' };
    await invoke(host, 'list_dir_cmd', args);
    const direct = [];
    const readMs = [];
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      const r = await invoke(host, 'list_dir_cmd', args);
      direct.push(performance.now() - t0);
      readMs.push(Number(r.value.readMs));
      if (r.value.entries.length !== COUNT) throw new Error(`listed ${r.value.entries.length} entries`);
    }

    const { page, errors, close } = await openPage(host, '/', { viewport: { width: 960, height: 640 }, init: RECORD_CALLS + PAINT_PROBE });
    try {
      await page.waitForFunction(() => window.__paints.length >= 1, null, { timeout: 60000 });
      // Each refresh empties the list, lists the folder again and draws it.
      await refreshPainted(page, RUNS, 60000);
      const { paints, calls } = await page.evaluate(() => ({
        paints: window.__paints,
        calls: window.__calls.filter((c) => c.cmd === 'list_dir_cmd' && c.ok).map((c) => c.end - c.start),
      }));
      const share = paints.slice(1).map((p) => p.painted - p.replied);
      const seen = calls.slice(1);

      // Scrolling the whole folder as a wheel would, through the browser's
      // input pipeline, while the frames are stamped and the tasks traced.
      const browser = page.context().browser();
      const box = await page.evaluate(() => {
        const w = document.querySelector('.listwrap');
        const r = w.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2, distance: w.scrollHeight - w.clientHeight };
      });
      await page.evaluate(() => {
        window.__stamps = [];
        const tick = (t) => {
          window.__stamps.push(t);
          if (!window.__stopStamps) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      const cdp = await page.context().newCDPSession(page);
      // Only the task events: the richer categories cost more than the page does.
      await browser.startTracing(page, { categories: ['toplevel'] });
      await cdp.send('Input.synthesizeScrollGesture', {
        x: box.x, y: box.y, yDistance: -box.distance, speed: SCROLL_SPEED, gestureSourceType: 'mouse', preventFling: true,
      });
      const frames = await page.evaluate(() => {
        window.__stopStamps = true;
        const wrap = document.querySelector('.listwrap');
        return { stamps: window.__stamps, last: [...wrap.querySelectorAll('tr.row .name-text')].pop()?.textContent };
      });
      const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
      const events = trace.traceEvents ?? trace;
      const names = new Map(events.filter((e) => e.ph === 'M' && e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
      const main = (e) => names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain';
      const runs = events.filter((e) => e.ph === 'X' && main(e) && (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask'));
      // Wall time, and the thread's own time: on a shared machine the first
      // also counts the time the thread waited for a core.
      const tasks = runs.map((e) => e.dur / 1000);
      const cpu = runs.map((e) => (e.tdur ?? e.dur) / 1000);
      const intervals = frames.stamps.slice(1).map((t, i) => t - frames.stamps[i]);
      if (frames.last !== `file-${String(COUNT - 1).padStart(5, '0')}.txt`) throw new Error(`scrolled to ${frames.last}`);
      if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);

      const cmd = median(direct);
      const pageShare = median(share);
      console.log(`page benchmark: ${COUNT} entries, details view, ${RUNS} runs, medians; machine load ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
      console.log(`list_dir_cmd itself (host endpoint)  ${ms(cmd)}   back end read ${ms(median(readMs))}`);
      console.log(`list_dir_cmd as the page sees it     ${ms(median(seen))}`);
      console.log(`listing reply -> rows painted        ${ms(pageShare)}   (min ${pageShare && Math.min(...share).toFixed(1)}, max ${Math.max(...share).toFixed(1)})`);
      console.log(`page share / command                 ${(pageShare / cmd).toFixed(3).padStart(10)}   goal below 1: ${pageShare < cmd ? 'met' : 'NOT met'}`);
      const over = (xs) => xs.filter((d) => d >= FRAME_BUDGET_MS).length;
      console.log(`scroll through the folder at ${SCROLL_SPEED} px/s: ${frames.stamps.length - 1} frames, ${tasks.length} main-thread tasks`);
      console.log(`  task wall time      longest ${ms(Math.max(...tasks))}   p99 ${ms(pct(tasks, 99))}   over ${FRAME_BUDGET_MS} ms: ${over(tasks)}`);
      console.log(`  task thread time    longest ${ms(Math.max(...cpu))}   p99 ${ms(pct(cpu, 99))}   over ${FRAME_BUDGET_MS} ms: ${over(cpu)}`);
      console.log(`  thread time a frame mean    ${ms(cpu.reduce((a, b) => a + b, 0) / Math.max(1, frames.stamps.length - 1))}`);
      console.log(`  frame interval      median  ${ms(median(intervals))}   p99 ${ms(pct(intervals, 99))}   max ${ms(Math.max(...intervals))}`);
      console.log(`every frame under ${FRAME_BUDGET_MS} ms of main-thread work: ${over(cpu) === 0 ? 'met' : 'NOT met'} (thread time)`);
    } finally {
      await close();
    }
  } finally {
    await host.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
