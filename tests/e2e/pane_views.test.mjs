// The file panes in headless Chromium against the real back end and real
// folders: a folder of 20,000 entries drawn a window at a time, sorting from
// the column headers stored as folder views, the view-mode cycle, grouping
// labels in both languages, and a live refresh that keeps the selection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, openSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, artifact, RECORD_CALLS } from './lib/testhost.mjs';
import { makeFolder, pane, panesReady, readState, rowNames, sharedHost, waitState, waitWatched, writeState } from './lib/shell.mjs';

const COUNT = 20000;
const ROW = 30;
const TILE_W = 110;
const TILE_H = 96;

const shared = sharedHost();
const folder = (name, files) => makeFolder(shared.home, name, files);

async function open(state, options = {}) {
  writeState(shared.host, state);
  return openPage(shared.host, '/', { viewport: { width: 960, height: 640 }, ...options });
}

/** Waits until the pane draws exactly these rows, in this order. */
async function waitRows(page, i, names) {
  try {
    await page.waitForFunction(
      ([sel, want]) => JSON.stringify([...document.querySelectorAll(`${sel} tr.row .name-text`)].map((e) => e.textContent)) === want,
      [pane(i), JSON.stringify(names)],
      { timeout: 60000 },
    );
  } catch {
    assert.deepEqual(await rowNames(page, i), names);
  }
}

/** Clicks the view-mode button and waits for the mode it then shows. */
async function cycleTo(page, mode) {
  await page.click('.view-btn');
  await page.waitForSelector(`.view-btn[data-mode="${mode}"]`);
}

/** Scrolls the pane's list and reads what it draws once the frame is done. */
function scrolledTo(page, i, top) {
  return page.evaluate(
    async ([sel, y]) => {
      const wrap = document.querySelector(`${sel} .listwrap`);
      wrap.scrollTop = y;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const rows = [...wrap.querySelectorAll('tr.row')];
      const spacers = [...wrap.querySelectorAll('tr.vspacer')].map((s) => s.getBoundingClientRect().height);
      const tiles = [...wrap.querySelectorAll('.tile')];
      const grid = wrap.querySelector('.icon-grid');
      return {
        scrollTop: wrap.scrollTop,
        height: wrap.clientHeight,
        width: wrap.clientWidth,
        rows: rows.length,
        indices: rows.map((r) => Number(r.dataset.index)),
        rowHeights: [...new Set(rows.map((r) => r.getBoundingClientRect().height))],
        firstName: rows[0]?.querySelector('.name-text').textContent,
        spacers,
        body: wrap.querySelector('tbody')?.getBoundingClientRect().height ?? 0,
        tiles: tiles.map((t) => [Number(t.dataset.index), parseFloat(t.style.left), parseFloat(t.style.top)]),
        gridHeight: grid ? grid.getBoundingClientRect().height : 0,
      };
    },
    [pane(i), top],
  );
}

// What the window of rows at a scroll position must be.
function windowAt(count, rowHeight, scrollTop, height, overscan) {
  const first = Math.floor(scrollTop / rowHeight);
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, first + Math.ceil(height / rowHeight) + overscan);
  return { start, end };
}

test('a folder of 20,000 entries draws only the rows in view and the overscan, with spacers of the full height', async () => {
  const big = folder('big');
  for (let i = 0; i < COUNT; i++) closeSync(openSync(join(big, `file-${String(i).padStart(5, '0')}.txt`), 'w'));
  const { page, errors, close } = await open({ prefs: { lang: 'en', theme: 'dark' }, workspace: { layout: 'two', panes: [{ path: big }, { path: shared.home }] } });
  try {
    await panesReady(page, 2);
    await page.waitForSelector(`${pane(0)} tr.row`);
    assert.equal(await page.textContent('.status-items'), `${COUNT} items`);
    assert.equal(await page.locator(`${pane(0)} .trunc-note`).count(), 0);

    const max = COUNT * ROW;
    for (const y of [0, 7, ROW * 31 + 13, 123456, max / 2, max - 1000, max]) {
      const got = await scrolledTo(page, 0, y);
      const { start, end } = windowAt(COUNT, ROW, got.scrollTop, got.height, 8);
      const at = `at ${got.scrollTop}`;
      assert.equal(got.rows, end - start, at);
      assert.deepEqual(got.indices, Array.from({ length: end - start }, (_, k) => start + k), at);
      assert.equal(got.firstName, `file-${String(start).padStart(5, '0')}.txt`, at);
      assert.deepEqual(got.rowHeights, [ROW], at);
      assert.deepEqual(got.spacers, [start * ROW, (COUNT - end) * ROW], at);
      assert.equal(got.spacers[0] + got.spacers[1] + got.rows * ROW, max, at);
      assert.equal(got.body, max, at);
    }
    await scrolledTo(page, 0, 300000);
    await page.screenshot({ path: artifact('pane-big-details-en-dark.png') });

    // The icons view: tile rows of 96 px, two rows of overscan, each tile at its own place.
    await page.click(`${pane(0)} .pane-foot`);
    await cycleTo(page, 'icons');
    await page.waitForSelector(`${pane(0)} .icon-grid .tile`);
    for (const y of [0, 5000, 250000]) {
      const got = await scrolledTo(page, 0, y);
      const perRow = Math.max(1, Math.floor((got.width - 16) / TILE_W));
      const rows = Math.ceil(COUNT / perRow);
      const { start, end } = windowAt(rows, TILE_H, got.scrollTop, got.height, 2);
      const at = `at ${got.scrollTop}, ${perRow} a row`;
      assert.equal(got.gridHeight, rows * TILE_H, at);
      const want = [];
      for (let k = start * perRow; k < Math.min(COUNT, end * perRow); k++) want.push([k, (k % perRow) * TILE_W, Math.floor(k / perRow) * TILE_H]);
      assert.deepEqual(got.tiles, want, at);
    }
    await page.screenshot({ path: artifact('pane-big-icons-en-dark.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('column headers sort and store the sort as the folder view; a subfolder keeps its own', async () => {
  const dir = folder('sorting', { 'b-mid.txt': 'x'.repeat(500), 'a-big.log': 'x'.repeat(5000), 'c-small.md': 'x', zeta: null, alpha: null });
  const { page, errors, close } = await open({
    prefs: { lang: 'en', theme: 'light', columns: ['size', 'created', 'attrs'] },
    workspace: { layout: 'one', panes: [{ path: dir }] },
  }, { init: RECORD_CALLS });
  try {
    await panesReady(page, 1);
    const heads = () => page.locator(`${pane(0)} thead th`).evaluateAll((ths) => ths.map((th) => [th.textContent, !!th.querySelector('button.th-btn'), !!th.querySelector('.active')]));
    assert.deepEqual(await heads(), [['Name ↑', true, true], ['Size', true, false], ['Created', false, false], ['Attrs', false, false]]);
    assert.deepEqual(await rowNames(page, 0), ['alpha', 'zeta', 'a-big.log', 'b-mid.txt', 'c-small.md']);

    const viewOf = (s) => Object.entries(s.folderViews).find(([k]) => k.toLowerCase() === dir.toLowerCase())?.[1];
    await page.click(`${pane(0)} th.col-size button`);
    let stored = viewOf(await waitState(shared.host, (s) => viewOf(s)?.sortBy === 'size'));
    assert.deepEqual(stored, { viewMode: null, sortBy: 'size', sortDir: 'asc', groupBy: null });
    await page.waitForFunction((sel) => document.querySelector(`${sel} th.col-size`).textContent === 'Size ↑', pane(0));
    await waitRows(page, 0, ['alpha', 'zeta', 'c-small.md', 'b-mid.txt', 'a-big.log']);

    await page.click(`${pane(0)} th.col-size button`);
    stored = viewOf(await waitState(shared.host, (s) => viewOf(s)?.sortDir === 'desc'));
    assert.equal(stored.sortBy, 'size');
    await page.waitForFunction((sel) => document.querySelector(`${sel} th.col-size`).textContent === 'Size ↓', pane(0));
    // Folders stay first in both directions.
    await waitRows(page, 0, ['zeta', 'alpha', 'a-big.log', 'b-mid.txt', 'c-small.md']);
    assert.deepEqual((await heads()).map((h) => h[0]), ['Name', 'Size ↓', 'Created', 'Attrs']);
    await page.screenshot({ path: artifact('pane-sort-en-light.png') });

    // "Created" sorts nothing: the click sends no command at all.
    const sent = await page.evaluate(() => window.__calls.length);
    await page.click(`${pane(0)} th.col-created`);
    assert.deepEqual(await page.evaluate((n) => window.__calls.slice(n).map((c) => c.cmd), sent), []);
    assert.equal(viewOf(readState(shared.host)).sortDir, 'desc');

    // A subfolder of a "/" path does not take the parent's view.
    await page.dblclick(`${pane(0)} tr.row:has-text("alpha")`);
    await page.waitForFunction((sel) => document.querySelector(`${sel} .pane-foot`).textContent.endsWith('/alpha'), pane(0));
    assert.equal(await page.textContent(`${pane(0)} th.col-name`), 'Name ↑');
    assert.equal(await page.textContent(`${pane(0)} .empty-note`), 'This folder is empty');

    // Back in the folder its stored sort holds; Name then sorts ascending.
    await page.click(`${pane(0)} .tbtn[title="Back"]`);
    await page.waitForFunction((sel) => document.querySelector(`${sel} th.col-size`)?.textContent === 'Size ↓', pane(0));
    await page.click(`${pane(0)} th.col-name button`);
    stored = viewOf(await waitState(shared.host, (s) => viewOf(s)?.sortBy === 'name'));
    assert.deepEqual([stored.sortBy, stored.sortDir], ['name', 'asc']);
    await waitRows(page, 0, ['alpha', 'zeta', 'a-big.log', 'b-mid.txt', 'c-small.md']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the view-mode button cycles details, icons and columns, stored for the active folder', async () => {
  const dir = folder('cycle', { docs: null, 'one.txt': '1', 'two.png': '2' });
  folder('cycle/docs', { 'inner.md': 'i' });
  const { page, errors, close } = await open({ prefs: { lang: 'zh', theme: 'dark' }, workspace: { layout: 'two', panes: [{ path: shared.home }, { path: dir }] } }, { locale: 'zh-CN' });
  try {
    await panesReady(page, 2);
    await page.click(`${pane(1)} .pane-foot`);
    const viewOf = (s) => Object.entries(s.folderViews).find(([k]) => k.toLowerCase() === dir.toLowerCase())?.[1]?.viewMode;
    const button = () => page.evaluate(() => [document.querySelector('.view-btn').title, document.querySelector('.view-btn').dataset.mode]);
    assert.deepEqual(await button(), ['详情视图', 'details']);

    await page.click('.view-btn');
    await waitState(shared.host, (s) => viewOf(s) === 'icons');
    await page.waitForSelector(`${pane(1)} .icon-grid .tile`);
    assert.deepEqual(await button(), ['图标视图', 'icons']);
    assert.deepEqual(await page.locator(`${pane(1)} .tile`).evaluateAll((t) => t.map((x) => x.title)), ['docs', 'one.txt', 'two.png']);
    // The other pane keeps its own view.
    assert.equal(await page.locator(`${pane(0)} table.list`).count(), 1);
    await page.screenshot({ path: artifact('pane-icons-zh-dark.png') });

    await page.click('.view-btn');
    await waitState(shared.host, (s) => viewOf(s) === 'columns');
    await page.waitForSelector(`${pane(1)} .columns-wrap .col`);
    assert.deepEqual(await button(), ['分栏视图', 'columns']);
    // A folder opens the next column; its head holds the count.
    await page.click(`${pane(1)} .col-item:has-text("docs")`);
    await page.waitForFunction((sel) => document.querySelectorAll(`${sel} .col`).length === 2 && document.querySelector(`${sel} .col.active .col-head-count`)?.textContent === '1', pane(1));
    assert.deepEqual(await page.locator(`${pane(1)} .col.active .col-item`).allTextContents(), ['inner.md']);
    assert.equal(await page.getAttribute(`${pane(1)} .col.active .col-head`, 'title'), join(dir, 'docs'));
    assert.equal(await page.textContent('.status-items'), '1 项');
    await page.screenshot({ path: artifact('pane-columns-zh-dark.png') });
    // The first column's head drops the second.
    await page.click(`${pane(1)} .col-head >> nth=0`);
    await page.waitForFunction((sel) => document.querySelectorAll(`${sel} .col`).length === 1, pane(1));

    await page.click('.view-btn');
    await waitState(shared.host, (s) => viewOf(s) === 'details');
    await page.waitForSelector(`${pane(1)} table.list`);
    assert.deepEqual(await button(), ['详情视图', 'details']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('grouping labels are the same fixed texts in both languages', async () => {
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const dir = folder('groups', { pics: null, 'a.png': 'x', 'b.JPG': 'x', 'c.pdf': 'x', 'd.PDF': 'x', Makefile: 'x', 'e.zip': 'x', 'f.rs': 'x' });
  const at = (name, ms) => utimesSync(join(dir, name), ms / 1000, ms / 1000);
  at('a.png', midnight + 60_000);
  at('b.JPG', midnight - 3600_000);
  at('c.pdf', midnight - 3 * 86_400_000);
  at('d.PDF', midnight - 20 * 86_400_000);
  for (const n of ['Makefile', 'e.zip', 'f.rs', 'pics']) at(n, midnight - 90 * 86_400_000);
  // Every bucket head met while scrolling the list from its top to its end.
  const labelsScrolledThrough = (page) =>
    page.evaluate(async (sel) => {
      const wrap = document.querySelector(`${sel} .listwrap`);
      const seen = [];
      for (let y = 0; ; y += wrap.clientHeight / 2) {
        wrap.scrollTop = y;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        for (const b of wrap.querySelectorAll('.group-btn')) if (!seen.includes(b.textContent)) seen.push(b.textContent);
        if (wrap.scrollTop + wrap.clientHeight >= wrap.scrollHeight - 1) break;
      }
      wrap.scrollTop = 0;
      return seen;
    }, pane(0));
  const labels = async (page, want) => {
    // The view draws what is in view once it has measured the list area.
    if (want) await page.waitForFunction(([sel, w]) => [...document.querySelectorAll(`${sel} .group-btn`)].length === w, [pane(0), want.length]).catch(() => {});
    return page.locator(`${pane(0)} .group-btn`).allTextContents();
  };
  const want = {
    kind: ['▾ 文件夹 · 1', '▾ 图片 · 2', '▾ 文档 · 2', '▾ 压缩包 · 1', '▾ 代码 · 1', '▾ 其他文件 · 1'],
    date: ['▾ 今天 · 1', '▾ 昨天 · 1', '▾ 本周 · 1', '▾ 本月 · 1', '▾ 更早 · 4'],
    ext: ['▾ JPG 文件 · 1', '▾ PDF 文件 · 2', '▾ PNG 文件 · 1', '▾ RS 文件 · 1', '▾ ZIP 文件 · 1', '▾ 无扩展名 · 2'],
  };
  for (const [lang, theme] of [['en', 'dark'], ['zh', 'light']]) {
    for (const groupBy of ['kind', 'date', 'ext']) {
      const { page, errors, close } = await open(
        { prefs: { lang, theme, groupBy }, workspace: { layout: 'one', panes: [{ path: dir }] } },
        { locale: lang === 'zh' ? 'zh-CN' : 'en-US' },
      );
      try {
        await panesReady(page, 1);
        await page.waitForSelector(`${pane(0)} .group-btn`);
        assert.deepEqual(await labels(page, want[groupBy]), want[groupBy], `${groupBy} in ${lang}`);
        if (groupBy === 'kind') {
          assert.deepEqual(await rowNames(page, 0), ['pics', 'a.png', 'b.JPG', 'c.pdf', 'd.PDF', 'e.zip', 'f.rs', 'Makefile']);
          await page.screenshot({ path: artifact(`pane-grouped-${lang}-${theme}.png`) });
          // A bucket folds and unfolds; every other row stays drawn.
          const pictures = page.locator(`${pane(0)} .group-btn`, { hasText: '图片' });
          await pictures.click();
          assert.equal(await pictures.textContent(), '▸ 图片 · 2');
          assert.equal(await pictures.getAttribute('aria-expanded'), 'false');
          assert.deepEqual(await rowNames(page, 0), ['pics', 'c.pdf', 'd.PDF', 'e.zip', 'f.rs', 'Makefile']);
          await pictures.click();
          assert.equal(await pictures.getAttribute('aria-expanded'), 'true');
          // Grouped icons.
          await cycleTo(page, 'icons');
          await page.waitForSelector(`${pane(0)} .icons-grouped .icons-bucket .tile`);
          assert.equal(await page.locator(`${pane(0)} .icons-bucket`).nth(1).locator('.tile').count(), 2);
          await page.screenshot({ path: artifact(`pane-grouped-icons-${lang}-${theme}.png`) });
          // The buckets below the fold are drawn as the list scrolls to them.
          assert.deepEqual(await labelsScrolledThrough(page), want.kind);
          await cycleTo(page, 'columns');
          await cycleTo(page, 'details');
          await page.waitForSelector(`${pane(0)} table.list`);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  }
});

test('a change on disk reloads the folder in place, keeping the selection; a refresh empties it', async () => {
  const dir = folder('live', { 'keep.txt': 'k', 'other.txt': 'o' });
  const { page, errors, close } = await open({ prefs: { lang: 'en', theme: 'dark' }, workspace: { layout: 'two', panes: [{ path: dir }, { path: shared.home }] } });
  try {
    await panesReady(page, 2);
    await page.click(`${pane(0)} tr.row:has-text("keep.txt")`);
    await page.click(`${pane(0)} tr.row:has-text("other.txt")`, { modifiers: ['Control'] });
    await page.waitForFunction((want) => document.querySelector('.status-sel')?.textContent === want, '2 selected');
    await waitWatched(shared.host, dir);

    // The watcher reports the new file; the pane reloads without its loading text.
    await page.evaluate((sel) => {
      window.__sawLoading = false;
      new MutationObserver(() => {
        if (document.querySelector(`${sel} .loading`)) window.__sawLoading = true;
      }).observe(document.querySelector(sel), { subtree: true, childList: true });
    }, pane(0));
    writeFileSync(join(dir, 'new.txt'), 'n');
    await page.waitForSelector(`${pane(0)} tr.row:has-text("new.txt")`, { timeout: 60000 });
    assert.deepEqual(await rowNames(page, 0), ['keep.txt', 'new.txt', 'other.txt']);
    const selected = await page.locator(`${pane(0)} tr.row.sel .name-text`).allTextContents();
    assert.deepEqual(selected, ['keep.txt', 'other.txt']);
    await page.waitForFunction((want) => document.querySelector('.status-sel')?.textContent === want, '2 selected');
    assert.equal(await page.evaluate(() => window.__sawLoading), false);
    await page.screenshot({ path: artifact('pane-live-en-dark.png') });

    // An entry gone from the disk leaves the selection; the rest stays.
    rmSync(join(dir, 'other.txt'));
    await waitRows(page, 0, ['keep.txt', 'new.txt']);
    assert.deepEqual(await page.locator(`${pane(0)} tr.row.sel .name-text`).allTextContents(), ['keep.txt']);
    // The status bar names the one entry left (a "/" path names itself whole).
    await page.waitForFunction((want) => document.querySelector('.status-sel')?.textContent === want, `Selected: ${join(dir, 'keep.txt')}`);

    // A refresh from the pane's toolbar empties the selection.
    await page.click(`${pane(0)} .tbtn[title="Refresh"]`);
    await page.waitForFunction((sel) => !document.querySelector(`${sel} tr.row.sel`), pane(0));
    assert.equal(await page.locator('.status-sel').count(), 0);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('grouped and columns views of 20,000 entries draw only what is in view, every row still reachable', async () => {
  const EXTS = ['txt', 'md', 'png', 'rs', 'zip'];
  const name = (i) => `file-${String(i).padStart(5, '0')}.${EXTS[i % EXTS.length]}`;
  const big = folder('big-grouped');
  for (let i = 0; i < COUNT; i++) closeSync(openSync(join(big, name(i)), 'w'));
  const GROUP = 29;
  const { page, errors, close } = await open({ prefs: { lang: 'en', theme: 'light', groupBy: 'ext' }, workspace: { layout: 'one', panes: [{ path: big }] } });
  // What the list draws: rows, heads, tiles and column items, with their heights.
  const drawn = () =>
    page.evaluate((sel) => {
      const wrap = document.querySelector(`${sel} .listwrap`);
      const h = (els) => [...new Set([...els].map((e) => e.getBoundingClientRect().height))];
      const rows = wrap.querySelectorAll('tr.row');
      return {
        height: wrap.clientHeight,
        rows: rows.length,
        names: [...rows].map((r) => r.querySelector('.name-text').textContent),
        rowHeights: h(rows),
        heads: [...wrap.querySelectorAll('.group-btn')].map((b) => b.textContent),
        headHeights: h(wrap.querySelectorAll('tr.group-row')),
        body: wrap.querySelector('tbody')?.getBoundingClientRect().height ?? 0,
        tiles: wrap.querySelectorAll('.tile').length,
        grouped: wrap.querySelector('.icons-grouped')?.getBoundingClientRect().height ?? 0,
      };
    }, pane(0));
  const bound = (height, line, overscan) => Math.ceil(height / line) + 2 * overscan + 1;
  try {
    await panesReady(page, 1);
    await page.waitForSelector(`${pane(0)} .group-btn`);
    const heads = ['▾ MD 文件 · 4000', '▾ PNG 文件 · 4000', '▾ RS 文件 · 4000', '▾ TXT 文件 · 4000', '▾ ZIP 文件 · 4000'];
    let got = await drawn();
    assert.ok(got.rows > 0 && got.rows <= bound(got.height, 30, 8), `${got.rows} rows drawn in ${got.height} px`);
    assert.deepEqual([got.rowHeights, got.headHeights, got.body], [[30], [GROUP], 5 * GROUP + COUNT * 30]);
    assert.deepEqual(got.heads, [heads[0]]);
    assert.equal(got.names[0], name(1));
    await page.screenshot({ path: artifact('pane-big-grouped-en-light.png') });

    // The head of the last bucket and its last row, where a whole list would have them.
    got = await scrolledTo(page, 0, 4 * GROUP + 16000 * 30);
    let now = await drawn();
    assert.ok(now.heads.includes(heads[4]), JSON.stringify(now.heads));
    assert.ok(now.rows <= bound(now.height, 30, 8));
    await scrolledTo(page, 0, 10 ** 7);
    now = await drawn();
    assert.equal(now.names[now.names.length - 1], name(COUNT - 1));

    // Collapsing the first bucket takes its rows out of the height.
    await scrolledTo(page, 0, 0);
    await page.click(`${pane(0)} .group-btn:has-text("MD")`);
    await page.waitForFunction((sel) => document.querySelector(`${sel} .group-btn`).getAttribute('aria-expanded') === 'false', pane(0));
    now = await drawn();
    assert.equal(now.body, 5 * GROUP + 16000 * 30);
    assert.deepEqual(now.heads.slice(0, 2), ['▸ MD 文件 · 4000', heads[1]]);
    assert.ok(now.rows <= bound(now.height, 30, 8));

    // The type-ahead scrolls its entry into view, deep in a bucket.
    await page.click(`${pane(0)} .pane-foot`);
    await page.keyboard.type('file-15000');
    await page.waitForFunction((sel) => {
      const r = document.querySelector(`${sel} tr.row.sel`);
      const w = document.querySelector(`${sel} .listwrap`).getBoundingClientRect();
      return r && r.textContent.includes('file-15000.txt') && r.getBoundingClientRect().top >= w.top && r.getBoundingClientRect().bottom <= w.bottom;
    }, pane(0));
    await page.screenshot({ path: artifact('pane-big-grouped-typeahead-en-light.png') });

    // A change on disk reloads in place; the selection stays.
    await waitWatched(shared.host, big);
    rmSync(join(big, name(0)));
    await page.waitForFunction(() => document.querySelector('.status-items')?.textContent === '19999 items', null, { timeout: 60000 });
    await page.waitForFunction((want) => document.querySelector('.status-sel')?.textContent === want, `Selected: ${join(big, 'file-15000.txt')}`);

    // Grouped icons: tile rows in view only.
    await cycleTo(page, 'icons');
    await page.waitForSelector(`${pane(0)} .icons-grouped .tile`);
    now = await drawn();
    const perRow = Math.max(1, Math.floor((now.height === 0 ? 0 : (await page.evaluate((s) => document.querySelector(`${s} .listwrap`).clientWidth, pane(0))) - 16) / 110));
    assert.ok(now.tiles > 0 && now.tiles <= bound(now.height, 96, 2) * perRow, `${now.tiles} tiles`);
    assert.equal(now.grouped, 26 + 4 * (26 + 16) + Math.ceil(4000 / perRow) * 96 * 3 + Math.ceil(3999 / perRow) * 96);

    // The columns view: one column of 19,999 items, drawn a window at a time.
    await cycleTo(page, 'columns');
    await page.waitForSelector(`${pane(0)} .col-item`);
    const column = (top) =>
      page.evaluate(async ([sel, y]) => {
        const body = document.querySelector(`${sel} .col-body`);
        body.scrollTop = y;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const items = [...body.querySelectorAll('.col-item')];
        return { height: body.clientHeight, scroll: body.scrollHeight, count: items.length, last: items[items.length - 1]?.title, heights: [...new Set(items.map((i) => i.getBoundingClientRect().height))] };
      }, [pane(0), top]);
    let col = await column(0);
    assert.equal(await page.textContent(`${pane(0)} .col-head-count`), '19999');
    assert.ok(col.count <= bound(col.height, 26, 8), `${col.count} items`);
    assert.deepEqual([col.heights, col.scroll], [[26], 8 + 19999 * 26]);
    await page.screenshot({ path: artifact('pane-big-columns-en-light.png') });
    col = await column(10 ** 7);
    assert.equal(col.last, name(COUNT - 1));
    assert.ok(col.count <= bound(col.height, 26, 8));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
