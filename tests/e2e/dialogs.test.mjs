// The batch-rename, folder-sync and template dialogs in headless Chromium
// against the real back end: real files renamed, synchronised (deletions to
// the trash on disk) and created from templates, with names holding markup
// shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chownTree, startHost, openPage, artifact, RECORD_CALLS } from './lib/testhost.mjs';
import { buildHarness, harnessUrl, routeHarness } from './lib/harness.mjs';
import { closedPort, pane, panesReady, rowNames, waitWatched, wordLayout, writeState } from './lib/shell.mjs';

// A name a careless page would turn into an element; it must stay text.
const MARKUP = '<img src=x onerror="window.__xss=1">.txt';

let host;
let home;
let harness;
before(async () => {
  host = await startHost();
  home = realpathSync(host.home);
  harness = buildHarness();
});
after(async () => {
  await host?.stop();
});

const VIEWPORT = { width: 1100, height: 720 };

function tree(dir, files) {
  mkdirSync(dir, { recursive: true });
  for (const [rel, body] of Object.entries(files)) {
    mkdirSync(join(dir, rel, '..'), { recursive: true });
    writeFileSync(join(dir, rel), body);
  }
}

async function open(panes, lang = 'en', on = host) {
  writeState(on, { prefs: { lang, theme: 'dark' }, workspace: { layout: panes.length === 1 ? 'one' : 'two', panes: panes.map((path) => ({ path })) } });
  if (on.uid !== undefined) chownTree(on.env.XDG_DATA_HOME, on.uid);
  const p = await openPage(on, '/', { viewport: VIEWPORT });
  await panesReady(p.page, panes.length);
  return p;
}

const trashed = () => {
  const dir = join(host.env.XDG_DATA_HOME, 'Trash', 'files');
  return existsSync(dir) ? readdirSync(dir).sort() : [];
};

test('a sync with deletions: the plan, the confirmation, the files on disk and the trash', async () => {
  const L = join(home, 'sync-left');
  const R = join(home, 'sync-right');
  tree(L, { 'a.txt': 'a', 'sub/b.txt': 'bb', [MARKUP]: 'm', 'same.txt': 'same' });
  tree(R, { 'old.txt': 'old', 'gone/x.txt': 'x', 'same.txt': 'same' });
  const t = new Date('2026-01-01T00:00:00Z');
  utimesSync(join(L, 'same.txt'), t, t);
  utimesSync(join(R, 'same.txt'), t, t);

  const { page, errors, close } = await open([L, R]);
  try {
    await page.click('.toolbar .tbtn[title="Folder Sync"]');
    await page.waitForSelector('dialog.dlg[open] .sync-form');
    const fields = page.locator('.sync-form input[type="text"]');
    assert.deepEqual([await fields.nth(0).inputValue(), await fields.nth(1).inputValue()], [L, R]);

    await page.check('.sync-mirror input');
    await page.click('.sync-form .btn:has-text("Scan & Preview")');
    await page.waitForSelector('.sync .batch-counts');
    assert.equal(await page.textContent('.sync .batch-counts'), 'Copy L→R 3 · Copy R→L 0 · Del L 0 · Del R 2 · skip 1 · ambiguous 0');
    const rows = await page.locator('.sync .batch-table tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(
      rows.sort((a, b) => a[1].localeCompare(b[1])),
      [
        ['Copy L→R', MARKUP, 'missing'],
        ['Copy L→R', 'a.txt', 'missing'],
        ['Delete R', 'gone/x.txt', 'extra'],
        ['Delete R', 'old.txt', 'extra'],
        ['Copy L→R', 'sub/b.txt', 'missing'],
      ].sort((a, b) => a[1].localeCompare(b[1])),
    );
    assert.equal(await page.locator('.sync .batch-table img').count(), 0);
    await page.screenshot({ path: artifact('sync-plan-en-dark.png') });

    // Cancelling the confirmation changes nothing on disk.
    await page.click('.dlg-actions .btn-primary:has-text("Apply Sync")');
    await page.waitForSelector('dialog.sync-confirm[open]');
    assert.equal(
      await page.textContent('dialog.sync-confirm .dlg-note'),
      'This sync will delete 2 file(s) — they will be moved to the Recycle Bin and can be restored. Continue?',
    );
    await page.screenshot({ path: artifact('sync-confirm-en-dark.png') });
    // At the smallest window the note wraps between words, never inside one.
    await page.setViewportSize({ width: 640, height: 420 });
    const laid = await wordLayout(page, 'dialog.sync-confirm .dlg-note');
    assert.ok(laid.lines > 1, `${laid.lines} line(s)`);
    assert.deepEqual(laid.cut, []);
    await page.screenshot({ path: artifact('sync-confirm-640-en-dark.png') });
    await page.setViewportSize(VIEWPORT);
    await page.click('dialog.sync-confirm .btn:has-text("Cancel")');
    await page.waitForSelector('dialog.sync-confirm:not([open])', { state: 'attached' });
    assert.equal(existsSync(join(R, 'old.txt')), true);
    assert.deepEqual(trashed(), []);

    await page.click('.dlg-actions .btn-primary:has-text("Apply Sync")');
    await page.click('dialog.sync-confirm .btn-danger:has-text("Delete & Sync")');
    await page.waitForSelector('.status-note:text-is("Sync finished: 5 succeeded, 0 failed")');
    assert.equal(await page.locator('dialog.dlg[open] .sync-form').count(), 0);

    assert.equal(readFileSync(join(R, 'a.txt'), 'utf8'), 'a');
    assert.equal(readFileSync(join(R, 'sub/b.txt'), 'utf8'), 'bb');
    assert.equal(readFileSync(join(R, MARKUP), 'utf8'), 'm');
    assert.equal(existsSync(join(R, 'old.txt')), false);
    // The emptied folder goes too; the deleted files are in the trash.
    assert.equal(existsSync(join(R, 'gone')), false);
    assert.deepEqual(trashed(), ['old.txt', 'x.txt']);
    // The right pane shows its new contents.
    await page.waitForSelector(`${pane(1)} tr.row:has-text("a.txt")`);
    assert.deepEqual(await rowNames(page, 1), ['sub', MARKUP, 'a.txt', 'same.txt']);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// A folder the host cannot read (its bits bind a host that is not root) is
// one failure of the apply: the dialog stays open on it, naming the folder
// and why, in either language; nothing below it is deleted.
test('a sync over a folder that cannot be read shows which folder failed and why', async () => {
  const nobody = await startHost({ uid: 65534 });
  try {
    const home = realpathSync(nobody.home);
    const L = join(home, 'locked-left');
    const R = join(home, 'locked-right');
    tree(L, { 'locked/a.txt': 'a' });
    tree(R, { 'locked/a.txt': 'a', 'locked/only-right.txt': 'r' });
    if (nobody.uid !== undefined) chownTree(home, nobody.uid);
    chmodSync(join(L, 'locked'), 0);
    const cases = [
      { lang: 'en', title: 'Folder Sync', note: 'Sync finished: 1 succeeded, 1 failed', head: ['Relative path', 'Why it failed'],
        why: 'You do not have permission to access this location' },
      { lang: 'zh', title: '文件夹同步', note: '同步完成：成功 1 项，失败 1 项', head: ['相对路径', '失败原因'], why: '没有访问该位置的权限' },
    ];
    for (const c of cases) {
      // One file to copy each time, so that the plan has something to apply.
      writeFileSync(join(L, `${c.lang}.txt`), c.lang);
      if (nobody.uid !== undefined) chownTree(L, nobody.uid);
      const { page, errors, close } = await open([L, R], c.lang, nobody);
      try {
        await page.click(`.toolbar .tbtn[title="${c.title}"]`);
        await page.waitForSelector('dialog.dlg[open] .sync-form');
        await page.check('.sync-mirror input');
        await page.click('.sync-form .btn');
        await page.waitForSelector('.sync .batch-counts');
        await page.click('.dlg-actions .btn-primary');
        await page.waitForSelector('.sync-failures tbody tr');
        const rows = await page.locator('.sync-failures tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
        assert.deepEqual(rows, [['locked', c.why]], c.lang);
        assert.deepEqual(await page.locator('.sync-failures th').allTextContents(), c.head);
        assert.equal(await page.textContent('.sync-results .batch-counts'), c.note);
        await page.waitForSelector(`.status-note:text-is("${c.note}")`);
        assert.equal(await page.locator('dialog.dlg[open] .sync-form').count(), 1);
        assert.equal(await page.isDisabled('.dlg-actions .btn-primary'), true);
        await page.screenshot({ path: artifact(`sync-unreadable-${c.lang}-dark.png`) });
        assert.equal(readFileSync(join(R, `${c.lang}.txt`), 'utf8'), c.lang);
        assert.equal(readFileSync(join(R, 'locked/only-right.txt'), 'utf8'), 'r');
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
    chmodSync(join(L, 'locked'), 0o755);
  } finally {
    await nobody.stop();
  }
});

test('sync refusals show in the note and the form stays', async () => {
  const L = join(home, 'sync-solo');
  tree(L, { 'a.txt': 'a', 'sub/b.txt': 'b' });
  const { page, errors, close } = await open([L, L]);
  try {
    await page.click('.toolbar .tbtn[title="Folder Sync"]');
    await page.waitForSelector('.sync-form');
    // Both panes show one folder: the right side starts empty.
    assert.equal(await page.locator('.sync-form input[type="text"]').nth(1).inputValue(), '');
    assert.equal(await page.isDisabled('.sync-form .btn'), true);
    const scanWith = async (right, text) => {
      await page.fill('.sync-form input[type="text"] >> nth=1', right);
      await page.click('.sync-form .btn');
      await page.waitForSelector(`.sync .batch-note:text-is("${text}")`);
    };
    await scanWith(join(L, 'sub'), 'Operation failed (directories overlap (one contains the other))');
    await scanWith(join(L, 'a.txt'), 'Target is not a folder');
    await scanWith(join(home, 'missing'), 'Path not found — it may have been moved or deleted');
    await scanWith(`${L}/`, 'Operation failed (left and right are the same directory)');
    await scanWith('sftp://srv/x', 'This operation is not supported yet');
    assert.equal(await page.isDisabled('.dlg-actions .btn-primary'), true);
    await page.screenshot({ path: artifact('sync-refused-en-dark.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.sync-form', { state: 'detached' });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a template created twice: the seeded cards, the next free name, the note and the pane', async () => {
  const D = join(home, 'tpl-target');
  mkdirSync(D);
  const { page, errors, close } = await open([D], 'zh');
  try {
    await page.evaluate(() => window.__twEventsReady);
    const act = (payload) => page.evaluate((p) => window.__TW_TRANSPORT__.emit('ctx-app-action', p), payload);
    const createFrom = async (name) => {
      await act({ action: 'newFromTemplate', path: D, paneId: 0 });
      await page.waitForSelector('dialog.dlg-tpl[open] .tpl-card');
      await page.click(`.tpl-card[title="${name}"]`);
      await page.waitForSelector('dialog.dlg-tpl', { state: 'detached' });
    };

    await act({ action: 'newFromTemplate', path: D, paneId: 0 });
    await page.waitForSelector('dialog.dlg-tpl[open] .tpl-card');
    // First use seeds the folder with three templates, in name order.
    assert.deepEqual(await page.locator('.tpl-name').allTextContents(), ['新建 CSV.csv', '新建 Markdown.md', '新建 文本文件.txt']);
    assert.deepEqual(await page.locator('.tpl-size').allTextContents(), ['20 B', '10 B', '0 B']);
    assert.equal(await page.textContent('.tpl-sub'), `新建到 ${D}`);
    await page.screenshot({ path: artifact('template-zh-dark.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.dlg-tpl', { state: 'detached' });

    await createFrom('新建 文本文件.txt');
    await page.waitForSelector('.status-note:text-is("已创建 新建 文本文件.txt")');
    await page.waitForSelector(`${pane(0)} tr.row:has-text("新建 文本文件.txt")`);
    await createFrom('新建 文本文件.txt');
    await page.waitForSelector(`${pane(0)} tr.row:has-text("新建 文本文件 (2).txt")`);
    assert.equal(await page.textContent('.status-note'), '已创建 新建 文本文件.txt');
    assert.deepEqual(readdirSync(D).sort(), ['新建 文本文件 (2).txt', '新建 文本文件.txt']);

    // A template named with markup shows as text; one that vanished shows its error.
    const templates = join(host.env.XDG_DATA_HOME, 'com.tarnwick.app', 'templates');
    writeFileSync(join(templates, MARKUP), 'x');
    await act({ action: 'newFromTemplate', path: D, paneId: 0 });
    await page.waitForSelector(`.tpl-card[title='${MARKUP}']`);
    assert.equal(await page.locator('.tpl-grid img').count(), 0);
    rmSync(join(templates, MARKUP));
    await page.click(`.tpl-card[title='${MARKUP}']`);
    await page.waitForSelector('.dlg-tpl .dlg-error:text-is("路径不存在，可能已被移动或删除")');
    await page.screenshot({ path: artifact('template-error-zh-dark.png') });
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

/** The batch-rename dialog over every entry of dir, on the test page. */
async function openBatch(dir, lang = 'en') {
  const p = await openPage(host, harnessUrl(host, dir, lang), { viewport: VIEWPORT, prepare: (c) => routeHarness(c, host, harness) });
  await p.page.waitForSelector('dialog.dlg[open] .batch');
  return p;
}

const planRows = (page) =>
  page.locator('.batch-table tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
const applyButton = '.dlg-actions .btn-primary';
/** Waits until the plan on screen answers the rules on screen. */
const planSettled = (page) => page.waitForSelector('.batch-preview:not(.stale)');
/** Sets the opening replace rule, then waits for its plan. */
async function replaceWith(page, find, replacement) {
  await page.fill('.batch-find', find);
  await page.fill('.rule-row input[type="text"] >> nth=1', replacement);
  await page.waitForSelector('.batch-counts');
  await planSettled(page);
}

test('batch rename: the refused opening rule, then numbering applied to real files', async () => {
  const D = join(home, 'batch-number');
  tree(D, { 'b.txt': 'b', 'a.txt': 'a', 'c d.txt': 'c', 'notes.md': 'n' });
  const { page, errors, close } = await openBatch(D);
  try {
    assert.equal(await page.textContent('.dlg-title'), 'Batch Rename (4 items)');
    // The empty find text of the opening rule is refused by the back end.
    await page.waitForSelector('.batch-note:text-is("Invalid rename rule (bad regex or out-of-range option)")');
    assert.equal(await page.locator('.batch-table').count(), 0);
    assert.equal(await page.isDisabled(applyButton), true);

    await page.selectOption('.rule-row .rule-kind', 'number');
    await page.waitForSelector('.batch-counts');
    await planSettled(page);
    assert.equal(await page.textContent('.batch-counts'), 'Rename 4 · unchanged 0 · conflicts 0 · invalid 0');
    assert.deepEqual(await planRows(page), [
      ['a.txt', 'a-001.txt', 'Rename'],
      ['b.txt', 'b-002.txt', 'Rename'],
      ['c d.txt', 'c d-003.txt', 'Rename'],
      ['notes.md', 'notes-004.md', 'Rename'],
    ]);
    await page.screenshot({ path: artifact('batch-number-en-dark.png') });

    // Start at 10, step 5, two digits, prefix with "_".
    const nums = page.locator('.rule-row .batch-num');
    await page.selectOption('.rule-row select[aria-label="Position"]', 'prefix');
    await nums.nth(0).fill('10');
    await nums.nth(1).fill('5');
    await nums.nth(2).fill('2');
    await page.fill('.rule-row .batch-sep', '_');
    await page.waitForSelector('.batch-table td:text-is("25_notes.md")');
    await planSettled(page);
    assert.equal(await page.isDisabled(applyButton), false);
    await page.click(applyButton);
    await page.waitForFunction(() => window.__harness.report !== null);
    assert.deepEqual(await page.evaluate(() => window.__harness.report), { done: 4, failed: 0, errors: [] });
    assert.deepEqual(readdirSync(D).sort(), ['10_a.txt', '15_b.txt', '20_c d.txt', '25_notes.md']);
    assert.equal(readFileSync(join(D, '10_a.txt'), 'utf8'), 'a');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('batch rename: names that are not UTF-8 are shown with U+FFFD, kept apart and renamed to their own bytes', async () => {
  const D = join(home, 'batch-bytes');
  mkdirSync(D, { recursive: true });
  const bytes = [];
  for (let b = 0x80; b <= 0xff; b++) bytes.push(b);
  const named = (prefix, b) => Buffer.concat([Buffer.from(prefix), Buffer.from([b]), Buffer.from('.txt')]);
  for (const b of bytes) writeFileSync(Buffer.concat([Buffer.from(D + '/'), named('h', b)]), String(b));
  const { page, errors, close } = await openBatch(D);
  try {
    await replaceWith(page, 'h', 'g');
    assert.equal(await page.textContent('.batch-counts'), 'Rename 128 · unchanged 0 · conflicts 0 · invalid 0');
    // The spacer rows of the long list hold one empty cell.
    const rows = (await planRows(page)).filter((r) => r.length === 3);
    assert.ok(rows.length >= 10, `${rows.length} rows shown`);
    for (const row of rows) assert.deepEqual(row, ['h\uFFFD.txt', 'g\uFFFD.txt', 'Rename']);
    await page.screenshot({ path: artifact('batch-bytes-en-dark.png') });
    assert.equal(await page.isDisabled(applyButton), false);
    await page.click(applyButton);
    await page.waitForFunction(() => window.__harness.report !== null);
    assert.deepEqual(await page.evaluate(() => window.__harness.report), { done: 128, failed: 0, errors: [] });
    const after = readdirSync(D, { encoding: 'buffer' }).map((n) => n.toString('hex')).sort();
    assert.deepEqual(after, bytes.map((b) => named('g', b).toString('hex')).sort());
    for (const b of bytes) assert.equal(readFileSync(Buffer.concat([Buffer.from(D + '/'), named('g', b)]), 'utf8'), String(b));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('batch rename: conflicts and invalid names block Apply, a bad expression is refused, markup stays text, nothing changes on disk', async () => {
  const D = join(home, 'batch-conflict');
  tree(D, { 'a.txt': '', 'b.txt': '', 'c.txt': '', [MARKUP]: '' });
  const before = readdirSync(D).sort();
  const { page, errors, close } = await openBatch(D, 'zh');
  try {
    // "a" → "b" over every name: a.txt becomes the name b.txt keeps.
    await replaceWith(page, 'a', 'b');
    assert.equal(await page.textContent('.batch-counts'), '改名 0 · 不变 3 · 冲突 1 · 非法 0');
    assert.deepEqual((await planRows(page)).slice(0, 2), [
      [MARKUP, MARKUP, '不变'],
      ['a.txt', 'b.txt', '冲突'],
    ]);
    assert.equal(await page.locator('.batch-table img').count(), 0);
    assert.equal(await page.isDisabled(applyButton), true);
    assert.equal(await page.getAttribute(applyButton, 'title'), '存在命名冲突或非法名称，已阻止执行');
    await page.screenshot({ path: artifact('batch-conflict-zh-dark.png') });

    // A name with a slash is no file name.
    await page.fill('.rule-row input[type="text"] >> nth=1', 'x/y');
    await page.waitForSelector('.batch-table .badge.st-invalid');
    await planSettled(page);
    assert.equal(await page.textContent('.batch-counts'), '改名 0 · 不变 3 · 冲突 0 · 非法 1');
    assert.equal(await page.isDisabled(applyButton), true);

    // An expression that does not compile.
    await page.check('.rule-row .batch-check input >> nth=0');
    await page.fill('.batch-find', '(');
    await page.waitForSelector('.batch-note:text-is("重命名规则无效（正则错误或参数越界）")');
    assert.equal(await page.locator('.batch-table').count(), 0);
    assert.equal(await page.isDisabled(applyButton), true);
    // A negative start is refused by the shell before the command runs.
    await page.selectOption('.rule-row .rule-kind', 'number');
    await page.locator('.rule-row .batch-num').nth(0).fill('-1');
    await page.waitForSelector('.batch-note:text-is("操作失败")');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__harness.closed);
    assert.deepEqual(readdirSync(D).sort(), before);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('batch rename over 250 entries: every plan row one height, and scrolling shows each of the first 200 rows', async () => {
  const D = join(home, 'batch-long');
  const names = Array.from({ length: 250 }, (_, i) => `${String(i).padStart(3, '0')}-${i % 3 ? 'report' : '报告·季度总结'}${'x'.repeat(i % 40)}.txt`);
  tree(D, Object.fromEntries(names.map((n) => [n, ''])));
  const { page, errors, close } = await openBatch(D, 'zh');
  try {
    await replaceWith(page, 'report', '报告');
    assert.equal(await page.textContent('.batch-more'), '（仅显示前 200 条）');
    // Only the rows in view are drawn: at each scroll position no gap shows
    // under the sticky head, every row is 24 px high, and scrolling down
    // brings each of the first 200 into view.
    const atScroll = (top) =>
      page.evaluate((top) => {
        const box = document.querySelector('.batch-preview');
        box.scrollTop = top;
        box.dispatchEvent(new Event('scroll'));
        const view = box.getBoundingClientRect();
        const head = box.querySelector('th').getBoundingClientRect().bottom;
        const seen = [];
        for (let y = Math.max(view.top, head) + 2; y < view.bottom - 2; y += 6) {
          const hit = document.elementFromPoint(view.left + 20, y);
          const tr = hit?.closest('tr.batch-row');
          const name = tr ? tr.cells[0].textContent : hit?.closest('.batch-more') ? '(more)' : `(blank at ${Math.round(y - head)})`;
          if (seen.at(-1) !== name) seen.push(name);
        }
        const heights = [...box.querySelectorAll('tr.batch-row')].map((r) => r.getBoundingClientRect().height);
        return { seen, heights: [...new Set(heights)] };
      }, top);
    const seen = new Set();
    for (let top = 0; ; top += 90) {
      const r = await atScroll(top);
      assert.deepEqual(r.heights, [24]);
      assert.ok(!r.seen.some((n) => n.startsWith('(blank')), `a blank row in view at ${top}: ${r.seen}`);
      for (const n of r.seen) if (n !== '(more)') seen.add(n);
      if (r.seen.includes('(more)') || top > 200 * 24) break;
    }
    assert.deepEqual([...seen].sort(), names.slice(0, 200));
    await page.screenshot({ path: artifact('batch-long-zh-dark.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('batch rename from a pane: Escape closes the dialog and leaves the pane and its selection as they were', async () => {
  const D = join(home, 'batch-pane');
  tree(D, { 'one.txt': '1', 'two.txt': '2', 'three.txt': '3', 'keep.md': 'k' });
  const { page, errors, close } = await open([D]);
  try {
    const row = (name) => `${pane(0)} tr.row:has(.name-text:text-is("${name}"))`;
    const selected = () => page.locator(`${pane(0)} tr.row.sel .name-text`).allTextContents();
    await page.click(row('one.txt'));
    await page.click(row('two.txt'), { modifiers: ['Control'] });
    await page.keyboard.press('F2');
    await page.waitForSelector('dialog.dlg[open] .batch .batch-note');
    await page.fill('.batch-find', 'o');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.batch', { state: 'detached' });
    assert.deepEqual(await selected(), ['one.txt', 'two.txt']);
    assert.equal(await page.locator(`${pane(0)} .rename-input`).count(), 0);
    assert.deepEqual(readdirSync(D).sort(), ['keep.md', 'one.txt', 'three.txt', 'two.txt']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// The folder's change notices the page hears, counted beside its recorded calls.
const COUNT_NOTICES = `(() => {
  const t = window.__TW_TRANSPORT__;
  const on = t.onEvent.bind(t);
  window.__notices = 0;
  t.onEvent = (h) => on((event, payload) => {
    if (event === 'fs-changed') window.__notices++;
    h(event, payload);
  });
})();`;

test('batch rename of 2,000 entries from a pane: the dialog closes on the reply; the burst of change notices lists the folder a few times, not once each', async () => {
  const D = join(home, 'batch-burst');
  mkdirSync(D, { recursive: true });
  for (let i = 0; i < 2000; i++) writeFileSync(join(D, `file-${String(i).padStart(4, '0')}.txt`), '');
  writeState(host, { prefs: { lang: 'en', theme: 'dark' }, workspace: { layout: 'one', panes: [{ path: D }] } });
  const { page, errors, close } = await openPage(host, '/', { viewport: VIEWPORT, init: RECORD_CALLS + COUNT_NOTICES });
  try {
    await panesReady(page, 1);
    await waitWatched(host, D);
    await page.click(`${pane(0)} tr.row >> nth=0`);
    await page.keyboard.press('Control+A');
    await page.waitForSelector('.status-sel:text-is("2000 selected")');
    await page.keyboard.press('F2');
    await page.fill('.rule-row .batch-find', 'file');
    await page.fill('.rule-row input[type="text"] >> nth=1', 'item');
    await page.waitForSelector('.batch-counts:text-is("Rename 2000 · unchanged 0 · conflicts 0 · invalid 0")');
    const listings = () =>
      page.evaluate((dir) => window.__calls.filter((c) => c.cmd === 'list_dir_cmd' && c.args.path === dir && c.start > window.__applied), D);
    await page.evaluate(() => (window.__applied = performance.now()));
    await page.click('dialog[open] .dlg-actions .btn-primary');
    await page.waitForSelector('.status-note:text-is("Batch rename finished: 2000 succeeded, 0 failed")');
    assert.equal(await page.locator('dialog[open]').count(), 0);
    // 4,000 renames: eight notices or more from the watcher.
    await page.waitForFunction(() => window.__notices >= 8);
    await page.waitForSelector(`${pane(0)} tr.row .name-text:text-is("item-0000.txt")`);
    await page.waitForFunction(
      (dir) => window.__calls.filter((c) => c.cmd === 'list_dir_cmd' && c.args.path === dir).every((c) => 'end' in c),
      D,
    );
    const asked = (await listings()).length;
    const notices = await page.evaluate(() => window.__notices);
    assert.ok(asked <= 4, `${asked} listings of the folder for ${notices} notices and the reload after the rename`);
    assert.equal(readdirSync(D).filter((n) => n.startsWith('item-')).length, 2000);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// Where an open dialog and the controls in it are: each control's box by
// its selector (where it lies in the body as if it were scrolled to its
// top, so that scrolling it is no move), the dialog's box, and whether its
// body scrolls.
const placeOf = (page, controls) =>
  page.evaluate((sels) => {
    const dialogs = [...document.querySelectorAll('dialog[open]')];
    const d = dialogs[dialogs.length - 1];
    const body = d.querySelector('.dlg-body');
    const box = (el) => {
      const r = el.getBoundingClientRect();
      const down = el === d ? 0 : body.scrollTop;
      return { top: Math.round(r.top + down), left: Math.round(r.left), bottom: Math.round(r.bottom + down) };
    };
    return {
      dialog: box(d),
      // Taller than its content needs: more than its body's content and its own border.
      spare: Math.round(d.getBoundingClientRect().height - body.scrollHeight - (d.offsetHeight - d.clientHeight)),
      scrolls: body.scrollHeight > body.clientHeight + 1,
      window: innerHeight,
      controls: Object.fromEntries(sels.map((s) => [s, d.querySelector(s) ? box(d.querySelector(s)) : null])),
    };
  }, controls);

/** The dialog kept its top edge and every control its box; it never leaves the window nor takes room it does not fill. */
function assertKept(first, now, what) {
  assert.equal(now.dialog.top, first.dialog.top, `${what}: the top edge moved`);
  for (const [sel, box] of Object.entries(first.controls)) assert.deepEqual(now.controls[sel], box, `${what}: ${sel} moved`);
  assert.ok(now.dialog.bottom <= now.window, `${what}: the dialog ends at ${now.dialog.bottom}, below the window`);
  assert.ok(now.spare <= 0, `${what}: ${now.spare} px more than its content`);
}

test('an open dialog keeps its place: its top edge and controls stay while it grows and shrinks below them, within the window', async () => {
  const files = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`file-${String(i).padStart(2, '0')}.txt`, 'x']));
  const L = join(home, 'place-left');
  const R = join(home, 'place-right');
  tree(L, files);
  tree(R, { 'other.txt': 'o' });
  const { page, errors, close } = await open([L, R]);
  try {
    // The batch rename: its preview arrives below the rules.
    await page.click(`${pane(0)} tr.row:has-text("file-00.txt")`);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('F2');
    await page.waitForSelector('dialog.dlg[open] .batch .batch-note');
    const rules = ['.batch-find', '.rule-kind', '.batch-add select', '.dlg-head .btn'];
    const opened = await placeOf(page, rules);
    await replaceWith(page, 'file', 'renamed');
    await page.waitForSelector('.batch-table td:text-is("renamed-00.txt")');
    const planned = await placeOf(page, rules);
    assertKept(opened, planned, 'batch rename with its plan');
    assert.ok(planned.dialog.bottom > opened.dialog.bottom, 'the plan grows the dialog downwards');
    await page.screenshot({ path: artifact('place-batch-plan.png') });
    // In a small window the dialog is placed afresh, stays inside it and scrolls inside.
    await page.setViewportSize({ width: 640, height: 420 });
    await page.waitForFunction(() => document.querySelector('dialog[open]').getBoundingClientRect().bottom <= innerHeight);
    const small = await placeOf(page, rules);
    assert.ok(small.scrolls && small.dialog.top >= 0, JSON.stringify(small));
    await page.screenshot({ path: artifact('place-batch-640.png') });
    await page.setViewportSize(VIEWPORT);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.batch', { state: 'detached' });

    // The sync dialog: a scan's plan comes and goes below its Scan button.
    await page.click('.toolbar .tbtn[title="Folder Sync"]');
    await page.waitForSelector('dialog.dlg[open] .sync-form');
    const form = ['.sync-form .btn', '.sync-form select', '.sync-form input[type="text"]', '.sync-mirror input'];
    const empty = await placeOf(page, form);
    await page.click('.sync-form .btn:has-text("Scan & Preview")');
    await page.waitForSelector('.sync .batch-table');
    const scanned = await placeOf(page, form);
    assertKept(empty, scanned, 'sync with its plan');
    assert.ok(scanned.dialog.bottom > empty.dialog.bottom);
    await page.screenshot({ path: artifact('place-sync-plan.png') });
    await page.selectOption('.sync-form select', 'both');
    await page.waitForSelector('.sync .batch-table', { state: 'detached' });
    assertKept(empty, await placeOf(page, form), 'sync after the direction changed');
    await page.click('.dlg-actions .btn:has-text("Cancel")');
    await page.waitForSelector('.sync-form', { state: 'detached' });

    // The connection form: the result of a test comes above the fields.
    await page.click('.side-title-btn[title="Manage connections"]');
    await page.click('dialog.dlg[open] .btn-primary:has-text("Add connection")');
    await page.waitForSelector('dialog.dlg[open] .rm-input');
    const fields = ['.rm-input', '.rm-grid', '.seg', 'input[type="password"]', '.rm-check input', '.dlg-actions .btn'];
    const blank = await placeOf(page, fields);
    const inputs = page.locator('dialog.dlg[open] input[type="text"]');
    await inputs.nth(0).fill('box');
    await inputs.nth(1).fill('127.0.0.1');
    await page.fill('dialog.dlg[open] input[type="number"]', String(await closedPort()));
    await inputs.nth(2).fill('someone');
    const filled = await placeOf(page, fields);
    assertKept(blank, filled, 'the connection form filled in');
    await page.click('.dlg-actions .btn:has-text("Test connection")');
    await page.waitForSelector('dialog.dlg[open] .dlg-note.err');
    assertKept(blank, await placeOf(page, fields), 'the connection form with a failed test');
    await page.screenshot({ path: artifact('place-remote-test.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
