// The main page's views of one folder of 20,000 entries in headless Chromium
// against the test host, in one run: the time from the listing's reply to
// rows on screen for the grouped and columns views beside the plain details
// view, and how many row nodes each view puts in the page beside what its
// viewport holds.
//   TW_TESTHOST=build/testhost/tarnwick-testhost node bench/views_page_bench.mjs [ROUNDS]
// Fixtures go under TW_TEST_TMP (build/bench-tmp through the CMake target).
import { closeSync, mkdirSync, openSync, realpathSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { startHost, openPage } from '../tests/e2e/lib/testhost.mjs';
import { median, PAINT_PROBE, refreshPainted } from './page_probe.mjs';

const COUNT = 20000;
const ROUNDS = Number(process.argv[2] || 5);
// Refreshes measured on each page after its first listing.
const REFRESHES = 2;
const GOAL = 1.5;
const EXTS = ['txt', 'md', 'png', 'rs', 'zip', 'pdf', 'json', 'jpg'];

// Each view: its stored preferences, and the line height and overscan that
// bound its nodes (tiles count by rows of tiles).
const VIEWS = [
  { name: 'details', prefs: { viewMode: 'details' }, line: 30, overscan: 8 },
  { name: 'details grouped by extension', prefs: { viewMode: 'details', groupBy: 'ext' }, line: 29, overscan: 8 },
  { name: 'icons', prefs: { viewMode: 'icons' }, line: 96, overscan: 2, tiles: true },
  { name: 'icons grouped by extension', prefs: { viewMode: 'icons', groupBy: 'ext' }, line: 96, overscan: 2, tiles: true },
  { name: 'columns', prefs: { viewMode: 'columns' }, line: 26, overscan: 8, column: true },
];

async function measure(host, big, view) {
  const stateDir = join(host.env.XDG_DATA_HOME, 'com.tarnwick.app');
  writeFileSync(join(stateDir, 'state.json'), JSON.stringify({ prefs: { lang: 'en', theme: 'dark', ...view.prefs }, workspace: { layout: 'one', panes: [{ path: big }] } }));
  const { page, errors, close } = await openPage(host, '/', { viewport: { width: 960, height: 640 }, init: PAINT_PROBE });
  try {
    await page.waitForFunction(() => window.__paints.length >= 1, null, { timeout: 120000 });
    await refreshPainted(page, REFRESHES);
    // Settled: the nodes the view keeps in the page at the top and halfway down.
    const nodes = await page.evaluate(async (column) => {
      const wrap = document.querySelector(column ? '.col-body' : '.listwrap');
      const count = () => document.querySelectorAll('.listwrap :is(tr.row, tr.group-row, .tile, .icons-bucket, .col-item)').length;
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await frames();
      const top = count();
      wrap.scrollTop = wrap.scrollHeight / 2;
      await frames();
      return { top, middle: count(), height: wrap.clientHeight, width: document.querySelector('.listwrap').clientWidth };
    }, !!view.column);
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    const paints = await page.evaluate(() => window.__paints.map((p) => p.painted - p.replied));
    return { paints, nodes };
  } finally {
    await close();
  }
}

async function main() {
  const host = await startHost();
  try {
    const big = join(realpathSync(host.home), 'big');
    mkdirSync(big);
    for (let i = 0; i < COUNT; i++) closeSync(openSync(join(big, `file-${String(i).padStart(5, '0')}.${EXTS[i % EXTS.length]}`), 'w'));
    mkdirSync(join(host.env.XDG_DATA_HOME, 'com.tarnwick.app'), { recursive: true });

    // The views take turns in every round, so a busy moment of the machine
    // falls on all of them alike.
    const paints = new Map(VIEWS.map((v) => [v.name, []]));
    const nodes = new Map();
    for (let r = 0; r < ROUNDS; r++) {
      for (const view of VIEWS) {
        const got = await measure(host, big, view);
        paints.get(view.name).push(...got.paints);
        nodes.set(view.name, got.nodes);
      }
    }

    console.log(`views benchmark: ${COUNT} entries in ${EXTS.length} extensions, 960 x 640, ${ROUNDS} rounds of ${REFRESHES + 1} listings, medians; machine load ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`);
    const plain = median(paints.get('details'));
    let met = true;
    for (const view of VIEWS) {
      const first = median(paints.get(view.name));
      const ratio = first / plain;
      const n = nodes.get(view.name);
      const perRow = view.tiles ? Math.max(1, Math.floor((n.width - 16) / 110)) : 1;
      // What the viewport holds with the overscan either side; grouped views
      // add the heads of the buckets in view.
      const bound = (Math.ceil(n.height / view.line) + 2 * view.overscan + 1) * perRow + (view.prefs.groupBy ? EXTS.length : 0);
      const bounded = n.top <= bound && n.middle <= bound;
      const goal = view.prefs.groupBy ? (ratio <= GOAL ? `  goal <= ${GOAL}: met` : `  goal <= ${GOAL}: NOT met`) : '';
      if (view.prefs.groupBy && ratio > GOAL) met = false;
      if (!bounded) met = false;
      console.log(
        `${view.name.padEnd(30)} reply -> rows painted ${first.toFixed(1).padStart(8)} ms   / plain ${ratio.toFixed(2).padStart(5)}${goal}`,
      );
      console.log(`${''.padEnd(30)} row nodes at the top ${n.top}, halfway ${n.middle}; viewport bound ${bound}: ${bounded ? 'met' : 'NOT met'}`);
    }
    console.log(`all goals: ${met ? 'met' : 'NOT met'}`);
  } finally {
    await host.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
