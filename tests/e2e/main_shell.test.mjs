// The main page's shell in headless Chromium against the real back end: the
// workspace restored from and saved to the state file on disk, layout
// changes, the error card's texts, the maximised window, the actions the
// panes hand up, the ledger and the "tc" keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, hostFetch, openPage, artifact, pollUntil, RECORD_CALLS } from './lib/testhost.mjs';
import { pane, paneFolders, paneListed, panesReady, readState, rowNames, setPrefs, waitState, writeState } from './lib/shell.mjs';

let host;
let A;
let B;
before(async () => {
  host = await startHost();
  A = join(realpathSync(host.home), 'alpha');
  B = join(realpathSync(host.home), 'beta');
  for (const [dir, names] of [[A, ['a1.txt', 'a2.md']], [B, ['b1.txt']]]) {
    mkdirSync(dir);
    for (const n of names) writeFileSync(join(dir, n), `${n}\n`);
  }
});
after(async () => {
  await host?.stop();
});

const VIEWPORT = { width: 960, height: 640 };
const workspaceOf = (state) => ({ layout: state.workspace.layout, panes: state.workspace.panes.map((p) => p.path) });

async function open(options = {}) {
  const p = await openPage(host, '/', { viewport: VIEWPORT, ...options });
  return p;
}

test('the saved workspace is restored from the state file and saved back as the panes report', async () => {
  // Drive-letter paths drop out on this platform and the later paths move up;
  // the third pane takes the first saved folder.
  writeState(host, {
    prefs: { theme: 'dark', lang: 'en' },
    workspace: { layout: 'three', panes: [{ path: 'C:\\Users\\me' }, { path: A }, { path: `${B}/` }] },
  });
  const { page, errors, close } = await open();
  try {
    await panesReady(page, 3);
    assert.equal(await page.getAttribute('.panes', 'class'), 'panes layout-three');
    assert.deepEqual(await paneFolders(page), [A, B, A]);
    assert.deepEqual(await rowNames(page, 0), ['a1.txt', 'a2.md']);
    assert.equal(await page.textContent('.layout-label'), 'Three panes');
    // The first pane spans both rows of the left column.
    const boxes = await page.locator('.pane').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
    assert.equal(boxes[0].height > boxes[1].height * 1.8, true, JSON.stringify(boxes));
    assert.equal(Math.round(boxes[1].left), Math.round(boxes[2].left));
    // The back end's own folder text (no trailing slash) is what is saved.
    const saved = await waitState(host, (s) => s.workspace.panes.length === 3 && s.workspace.panes[1].path === B);
    assert.deepEqual(workspaceOf(saved), { layout: 'three', panes: [A, B, A] });
    await page.screenshot({ path: artifact('shell-three-en-dark.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('without saved panes the panes start in the first usable recent folder, else the home drive', async () => {
  writeState(host, { workspace: { layout: 'two', panes: [] }, recents: [{ path: 'D:\\old' }, { path: B }, { path: A }] });
  let { page, close } = await open();
  try {
    await panesReady(page, 2);
    assert.deepEqual(await paneFolders(page), [B, B]);
  } finally {
    await close();
  }
  writeState(host, { workspace: { layout: 'sideways' } });
  ({ page, close } = await open());
  try {
    await panesReady(page, 2);
    assert.equal(await page.getAttribute('.panes', 'class'), 'panes layout-two');
    assert.deepEqual(await paneFolders(page), [host.home, host.home]);
  } finally {
    await close();
  }
});

test('layout changes keep, extend and cut the pane folders, and each change is saved', async () => {
  writeState(host, { prefs: { lang: 'en' }, workspace: { layout: 'two', panes: [{ path: A }, { path: B }] } });
  const { page, errors, close } = await open();
  try {
    await panesReady(page, 2);
    const pick = async (label) => {
      await page.click('.layout-btn');
      await page.waitForSelector('.layout-menu');
      const current = await page.textContent('.layout-label');
      const items = ['Single pane', 'Two panes', 'Three panes', 'Four panes'];
      assert.deepEqual(await page.locator('.layout-menu .ctx-item').allTextContents(), items.map((t) => (t === current ? `${t}✓` : t)));
      await page.click(`.layout-menu .ctx-item:has-text("${label}")`);
      assert.equal(await page.locator('.layout-menu').count(), 0);
    };

    // With the second pane active, four panes fill up with its folder.
    await page.click(`${pane(1)} tr.row`);
    await pick('Four panes');
    await panesReady(page, 4);
    assert.deepEqual(await paneFolders(page), [A, B, B, B]);
    assert.equal(await page.getAttribute(`${pane(1)} .pane-foot`, 'data-active'), '1');
    assert.deepEqual(workspaceOf(await waitState(host, (s) => s.workspace.layout === 'grid')), { layout: 'grid', panes: [A, B, B, B] });
    await page.screenshot({ path: artifact('shell-grid-en-dark.png') });

    // With the last pane active, one pane keeps only the first folder, and it is the active one.
    await page.click(`${pane(3)} .pane-foot`);
    await pick('Single pane');
    await panesReady(page, 1);
    assert.deepEqual(await paneFolders(page), [A]);
    assert.equal(await page.getAttribute(`${pane(0)} .pane-foot`, 'data-active'), '1');
    assert.deepEqual(workspaceOf(await waitState(host, (s) => s.workspace.layout === 'one')), { layout: 'one', panes: [A] });

    // A click elsewhere closes the menu without a choice.
    await page.click('.layout-btn');
    await page.waitForSelector('.layout-menu');
    await page.click('.statusbar');
    assert.equal(await page.locator('.layout-menu').count(), 0);

    // Going into a folder, back, forward and up saves the workspace each time.
    await pick('Two panes');
    await panesReady(page, 2);
    const sub = join(A, 'sub');
    mkdirSync(sub);
    await page.click(`${pane(1)} .tbtn[title="Refresh"]`);
    await page.dblclick(`${pane(1)} tr.row:has-text("sub")`);
    await waitState(host, (s) => s.workspace.layout === 'two' && s.workspace.panes[1]?.path === sub);
    assert.equal(await page.isDisabled(`${pane(1)} .tbtn[title="Forward"]`), true);
    await page.click(`${pane(1)} .tbtn[title="Back"]`);
    await waitState(host, (s) => s.workspace.panes[1]?.path === A);
    await page.click(`${pane(1)} .tbtn[title="Forward"]`);
    await waitState(host, (s) => s.workspace.panes[1]?.path === sub);
    await page.click(`${pane(1)} .tbtn[title="Up"]`);
    await waitState(host, (s) => s.workspace.panes[1]?.path === A);
    assert.deepEqual(await paneFolders(page), [A, A]);
    rmSync(sub, { recursive: true });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the error card: a missing folder, a file listed as a folder and a file that cannot be opened, in both languages', async () => {
  const missing = join(A, 'gone');
  const file = join(A, 'a1.txt');
  const TEXTS = {
    en: { title: 'Cannot open', notFound: 'Path not found — it may have been moved or deleted', notADir: 'Target is not a folder',
      open: 'Windows cannot open this file (no associated program?)', dismiss: 'Dismiss', empty: 'Pick a location from the sidebar to start' },
    zh: { title: '无法打开', notFound: '路径不存在，可能已被移动或删除', notADir: '目标不是文件夹',
      open: '系统无法打开该文件（可能没有关联程序）', dismiss: '知道了', empty: '从左侧选择一个位置开始浏览' },
  };
  for (const [lang, t] of Object.entries(TEXTS)) {
    writeState(host, {
      prefs: { lang, theme: lang === 'zh' ? 'light' : 'dark' },
      workspace: { layout: 'three', panes: [{ path: A }, { path: missing }, { path: file }] },
    });
    const { page, errors, close } = await open({ locale: lang === 'zh' ? 'zh-CN' : 'en-US' });
    try {
      await page.waitForSelector(`${pane(1)} .error-card`);
      await page.waitForSelector(`${pane(2)} .error-card`);
      const card = (i) =>
        page.evaluate((sel) => {
          const c = document.querySelector(`${sel} .error-card`);
          return c && ['.error-title', '.error-text', '.error-path', '.error-actions button'].map((s) => c.querySelector(s)?.textContent ?? null);
        }, pane(i));
      assert.deepEqual(await card(1), [t.title, t.notFound, missing, t.dismiss]);
      assert.deepEqual(await card(2), [t.title, t.notADir, file, t.dismiss]);
      // The pane never had a folder: its empty note stays under the card.
      assert.equal(await page.textContent(`${pane(1)} .pane-empty`), t.empty);

      // A file the platform cannot open: the card names it.
      await paneListed(page, 0);
      await page.dblclick(`${pane(0)} tr.row:has-text("a1.txt")`);
      await page.waitForSelector(`${pane(0)} .error-card`);
      assert.deepEqual(await card(0), [t.title, t.open, file, t.dismiss]);
      // The pane still shows its folder under the card.
      assert.deepEqual(await rowNames(page, 0), ['a1.txt', 'a2.md']);
      await page.screenshot({ path: artifact(`shell-errors-${lang}.png`) });

      for (const i of [0, 1, 2]) {
        await page.click(`${pane(i)} .error-card button`);
        assert.equal(await page.locator(`${pane(i)} .error-card`).count(), 0);
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});

async function windowState(patch) {
  const init = patch ? { method: 'POST', body: JSON.stringify({ window: 'main', ...patch }) } : {};
  return (await hostFetch(host, '/__tw/window-state?window=main', init)).json();
}

// A click sends its command without waiting for it: the host's window
// state is read until the command has reached it.
function untilWindowState(test) {
  return pollUntil(() => windowState(), test, (last) => `window state never matched; last: ${JSON.stringify(last)}`);
}

test('the window header and the maximised state', async () => {
  writeState(host, { prefs: { lang: 'zh' }, workspace: { layout: 'one', panes: [{ path: A }] } });
  await windowState({ maximized: false, minimized: false });
  const { page, errors, close } = await open({ locale: 'zh-CN' });
  try {
    await panesReady(page, 1);
    const labels = () => page.locator('.vrk-winheader-btn').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label')));
    assert.equal(await page.textContent('.vrk-winheader-brand'), 'Tarnwick');
    assert.deepEqual(await labels(), ['最小化', '最大化', '关闭']);
    const maximizedClass = () => page.evaluate(() => document.documentElement.classList.contains('maximized'));
    assert.equal(await maximizedClass(), false);

    // The header's button maximises the window; the next resize notification is read back.
    await page.click('.vrk-winheader-btn[aria-label="最大化"]');
    await untilWindowState((w) => w.maximized === true);
    await page.evaluate(async () => {
      await window.__twEventsReady;
      await window.__TW_TRANSPORT__.emit('tw:resized', null);
    });
    await page.waitForFunction(() => document.documentElement.classList.contains('maximized'));
    assert.deepEqual(await labels(), ['最小化', '还原', '关闭']);
    const inset = await page.evaluate(() => getComputedStyle(document.querySelector('.app')).padding);
    assert.equal(inset, '8px');

    // Restored from outside: the page follows at the next notification.
    await windowState({ maximized: false });
    await page.evaluate(() => window.__TW_TRANSPORT__.emit('tw:resized', null));
    await page.waitForFunction(() => !document.documentElement.classList.contains('maximized'));
    await page.click('.vrk-winheader-btn[aria-label="最小化"]');
    await untilWindowState((w) => w.minimized === true);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
  await windowState({ maximized: false, minimized: false, closed: false });
});

test('context actions from the panes: favourites, preview, a folder that cannot be revealed, and the ledger', async () => {
  writeState(host, { prefs: { lang: 'en', theme: 'dark' }, workspace: { layout: 'two', panes: [{ path: A }, { path: B }] } });
  const { page, errors, close } = await open({ init: RECORD_CALLS });
  try {
    await panesReady(page, 2);
    await page.evaluate(() => window.__twEventsReady);
    const act = (payload) => page.evaluate((p) => window.__TW_TRANSPORT__.emit('ctx-app-action', p), payload);
    const note = () => page.textContent('.status-note');

    await act({ action: 'fav', path: A, paneId: 0 });
    await page.waitForSelector('.status-note:text-is("Add to favorites")');
    assert.deepEqual(readState(host).favorites.map((f) => f.path), [A]);
    await act({ action: 'unfav', path: A, paneId: 0 });
    await page.waitForSelector('.status-note:text-is("Remove from favorites")');
    assert.deepEqual(readState(host).favorites, []);

    await act({ action: 'reveal', path: join(A, 'nothing'), paneId: 0 });
    await page.waitForSelector('.status-note:text-is("Path not found — it may have been moved or deleted")');

    // A preview of a text file, then of a binary one.
    const bin = join(B, 'bin.dat');
    writeFileSync(bin, Buffer.from([1, 0, 2, 0]));
    await act({ action: 'preview', path: join(A, 'a2.md'), paneId: 0 });
    await page.waitForSelector('dialog.preview-dlg[open] .preview-pre');
    assert.equal(await page.textContent('dialog.preview-dlg .dlg-title'), `Preview — ${join(A, 'a2.md')}`);
    assert.equal(await page.textContent('dialog.preview-dlg .preview-pre'), 'a2.md\n');
    await page.screenshot({ path: artifact('shell-preview-en-dark.png') });
    await page.click('dialog.preview-dlg .dlg-head .btn');
    await page.waitForSelector('dialog.preview-dlg:not([open])', { state: 'attached' });
    await act({ action: 'preview', path: bin, paneId: 0 });
    await page.waitForSelector('dialog.preview-dlg[open] .dlg-note:text-is("Binary file — text preview not available")');
    assert.equal(await page.locator('dialog.preview-dlg .preview-pre').count(), 0);
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.preview-dlg:not([open])', { state: 'attached' });
    // A preview that fails closes the dialog and leaves its text in the note.
    // The note already reads so from the reveal: the page's record of the
    // failed call says when the page has had the answer.
    const gone = join(A, 'gone.txt');
    await act({ action: 'preview', path: gone, paneId: 0 });
    await page.waitForFunction((p) => window.__calls.some((c) => c.cmd === 'preview_cmd' && c.args.path === p && c.ok === false), gone);
    await page.waitForSelector('.status-note:text-is("Path not found — it may have been moved or deleted")');
    await page.waitForFunction(() => document.querySelector('dialog.preview-dlg').open === false);

    // "refresh" reaches the pane it names; an unknown action changes nothing.
    await act({ action: 'refresh', path: B, paneId: 1 });
    await page.waitForSelector(`${pane(1)} tr.row:has-text("bin.dat")`);
    rmSync(bin);
    await act({ action: 'explode', path: B, paneId: 1 });
    assert.equal(await note(), 'Path not found — it may have been moved or deleted');

    // The ledger: the newest records first, the favourite's removal among them.
    await page.click('.ledger-btn');
    await page.waitForSelector('dialog.ledger-dlg[open] .ledger-table');
    const title = await page.textContent('dialog.ledger-dlg .dlg-title');
    assert.match(title, /^State ledger \(last \d+\)$/);
    const first = await page.locator('dialog.ledger-dlg tbody tr').first().locator('td').allTextContents();
    assert.equal(first.length, 4);
    assert.match(first[0], /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    const rows = await page.locator('dialog.ledger-dlg tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(1, 3).map((c) => c.textContent)));
    assert.ok(rows.findIndex(([s, a]) => s === 'favorites' && a === 'remove') < rows.findIndex(([s, a]) => s === 'favorites' && a === 'add'), JSON.stringify(rows));
    await page.screenshot({ path: artifact('shell-ledger-en-dark.png') });
    await page.click('dialog.ledger-dlg .dlg-head .btn');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the "tc" keys copy and move the active selection into the other pane; with "explorer" they do nothing of the kind', async () => {
  const left = join(realpathSync(host.home), 'tc-left');
  const right = join(realpathSync(host.home), 'tc-right');
  mkdirSync(left);
  mkdirSync(right);
  for (const n of ['one.txt', 'two.txt']) writeFileSync(join(left, n), n);
  writeState(host, { prefs: { lang: 'en', keymap: 'explorer' }, workspace: { layout: 'two', panes: [{ path: left }, { path: right }] } });
  const { page, errors, close } = await open({ init: RECORD_CALLS });
  const transfers = () => page.evaluate(() => window.__calls.filter((c) => c.cmd === 'fs_transfer' || c.cmd === 'remote_transfer_cmd').length);
  try {
    await panesReady(page, 2);
    await page.click(`${pane(0)} tr.row:has-text("one.txt")`);
    // A transfer would be asked for while the key is handled.
    await page.keyboard.press('F5');
    assert.equal(await transfers(), 0);
    assert.equal(existsSync(join(right, 'one.txt')), false);

    await setPrefs(host, { keymap: 'tc' });
    await page.reload();
    await panesReady(page, 2);
    await page.click(`${pane(0)} tr.row:has-text("one.txt")`);
    await page.keyboard.press('F5');
    await page.waitForSelector('.status-note:text-is("Copied 1 item(s)")');
    await page.waitForSelector(`${pane(1)} tr.row:has-text("one.txt")`);
    assert.equal(existsSync(join(left, 'one.txt')), true);

    // F6 moves; a name already taken fails and is counted.
    await page.click(`${pane(0)} tr.row:has-text("one.txt")`);
    await page.click(`${pane(0)} tr.row:has-text("two.txt")`, { modifiers: ['Control'] });
    await page.keyboard.press('F6');
    await page.waitForSelector('.status-note:text-is("Cut 1 item(s) · Operation failed ×1")');
    assert.equal(existsSync(join(right, 'two.txt')), true);
    assert.equal(existsSync(join(left, 'two.txt')), false);
    assert.equal(existsSync(join(left, 'one.txt')), true);
    await page.waitForFunction((sel) => !document.querySelector(`${sel} tr.row .name-text[title="two.txt"]`) &&
      ![...document.querySelectorAll(`${sel} tr.row .name-text`)].some((e) => e.textContent === 'two.txt'), pane(0));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
