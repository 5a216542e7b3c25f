// Working in a pane, in headless Chromium against the real back end and real
// folders: the address bar's completion, the filter and the search, the
// type-ahead on Latin and Chinese names, the selection rules, the keys,
// copy, cut and paste between panes, dragging between panes, the context
// menus, renaming in place and deleting to the trash.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, openPage, artifact, pollUntil, RECORD_CALLS } from './lib/testhost.mjs';
import { makeFolder, pane, panesReady, rowNames, sharedHost, waitState, writeState } from './lib/shell.mjs';

const shared = sharedHost();
const folder = (name, files) => makeFolder(shared.home, name, files);

async function open(state, options = {}) {
  writeState(shared.host, { prefs: { lang: 'en', theme: 'dark' }, ...state });
  return openPage(shared.host, '/', { viewport: { width: 1100, height: 640 }, init: RECORD_CALLS, ...options });
}

const one = (dir, extra = {}) => ({ workspace: { layout: 'one', panes: [{ path: dir }] }, ...extra });
const two = (a, b, extra = {}) => ({ workspace: { layout: 'two', panes: [{ path: a }, { path: b }] }, ...extra });
const row = (i, name) => `${pane(i)} tr.row:has(.name-text:text-is("${name}"))`;
const selectedNames = (page, i) => page.locator(`${pane(i)} tr.row.sel .name-text`).allTextContents();
const note = (page, text) => page.waitForSelector(`.status-note:text-is(${JSON.stringify(text)})`);
const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

/** Waits until the pane draws exactly these rows, in this order. */
async function waitRows(page, i, names) {
  try {
    await page.waitForFunction(
      ([sel, want]) => JSON.stringify([...document.querySelectorAll(`${sel} tr.row .name-text`)].map((e) => e.textContent)) === want,
      [pane(i), JSON.stringify(names)],
    );
  } catch {
    assert.deepEqual(await rowNames(page, i), names);
  }
}

/** Focuses a pane the way a click on its free area does. */
const focusPane = (page, i) => page.click(`${pane(i)} .pane-foot`);

/** Opens the address bar's edit field by a double click beside the last crumb. */
async function editAddress(page, i) {
  const nav = page.locator(`${pane(i)} nav.crumbs`);
  const box = await nav.boundingBox();
  await nav.dblclick({ position: { x: box.width - 4, y: box.height / 2 } });
  return page.locator(`${pane(i)} .path-input`);
}

/** Sends a pane to a folder through its address bar. */
async function goTo(page, i, dir) {
  const input = await editAddress(page, i);
  await input.fill(dir);
  await input.press('Enter');
  await page.waitForFunction(([sel, want]) => document.querySelector(`${sel} .pane-foot`).textContent === want, [pane(i), dir]);
}

test('the address bar completes folder names with Tab and the arrows, and goes where Enter says', async () => {
  const dir = folder('addr', { Docs: null, Downloads: null, Music: null, 'data.txt': 'd', 'dots.md': 'm' });
  const { page, errors, close } = await open(one(dir));
  try {
    await panesReady(page, 1);
    // The breadcrumbs: one button per part, a click goes there.
    const crumbs = await page.locator(`${pane(0)} .crumb`).allTextContents();
    assert.deepEqual(crumbs, ['/', ...dir.split('/').filter(Boolean)]);
    assert.equal(await page.getAttribute(`${pane(0)} nav.crumbs`, 'aria-label'), 'breadcrumb');

    const input = await editAddress(page, 0);
    assert.equal(await input.inputValue(), dir);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'path-input');
    const items = () => page.locator(`${pane(0)} .ac-item`).allTextContents();
    const on = () => page.locator(`${pane(0)} .ac-item.on`).textContent();

    await input.fill(`${dir}/d`);
    await page.waitForSelector(`${pane(0)} .ac-list`);
    // Folders first, then files, each by name; the first is highlighted.
    assert.deepEqual(await items(), [' Docs', ' Downloads', ' data.txt', ' dots.md']);
    assert.equal(await on(), ' Docs');
    await page.screenshot({ path: artifact('pane-address-completion-en-dark.png') });
    // Typing on within the same folder lists nothing again.
    await input.press('o');
    assert.deepEqual(await items(), [' Docs', ' Downloads', ' dots.md']);
    await input.press('ArrowDown');
    assert.equal(await on(), ' Downloads');
    await input.press('ArrowUp');
    await input.press('ArrowUp');
    assert.equal(await on(), ' dots.md');
    await input.press('ArrowDown');
    assert.equal((await calls(page, 'list_dir_cmd')).filter((a) => a.path === `${dir}/`).length, 1);

    // Tab writes the highlighted folder with a separator and moves on within the held listing.
    await input.press('Tab');
    assert.equal(await input.inputValue(), `${dir}/Docs/`);
    await input.press('Tab');
    assert.equal(await input.inputValue(), `${dir}/Downloads/`);
    assert.equal((await calls(page, 'list_dir_cmd')).filter((a) => a.path === `${dir}/`).length, 1);

    // A text without any separator offers nothing.
    await input.fill('Docs');
    assert.equal(await page.locator(`${pane(0)} .ac-item`).count(), 0);
    // Escape leaves the field without going anywhere.
    await input.press('Escape');
    assert.equal(await page.locator(`${pane(0)} .path-input`).count(), 0);
    assert.equal(await page.textContent(`${pane(0)} .pane-foot`), dir);

    // The edit button, a typed folder and Enter.
    await page.click(`${pane(0)} .crumb-edit`);
    await page.locator(`${pane(0)} .path-input`).fill(`${dir}/Mu`);
    await page.waitForSelector(`${pane(0)} .ac-item.on:text-is(" Music")`);
    await page.locator(`${pane(0)} .ac-item:text-is(" Music")`).dispatchEvent('mousedown');
    assert.equal(await page.locator(`${pane(0)} .path-input`).inputValue(), `${dir}/Music/`);
    await page.locator(`${pane(0)} .path-input`).press('Enter');
    await page.waitForFunction(([sel, want]) => document.querySelector(`${sel} .pane-foot`).textContent === want, [pane(0), join(dir, 'Music')]);
    // A crumb goes back up.
    await page.click(`${pane(0)} .crumb:text-is("addr")`);
    await page.waitForFunction(([sel, want]) => document.querySelector(`${sel} .pane-foot`).textContent === want, [pane(0), dir]);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the filter narrows the folder; Enter searches the subfolders, with its notes', async () => {
  const dir = folder('find', { 'alpha.txt': 'a', 'beta.txt': 'b', sub: null });
  folder('find/sub', { 'alpha-2.md': 'a', deeper: null });
  folder('find/sub/deeper', { ALPHA3: 'a' });
  const { page, errors, close } = await open(one(dir));
  try {
    await panesReady(page, 1);
    const filter = page.locator(`${pane(0)} .filter-input`);
    assert.equal(await filter.getAttribute('placeholder'), 'Filter current folder…');
    assert.equal(await filter.getAttribute('title'), 'Type and press Enter to search subfolders');
    await filter.fill('ALP');
    await waitRows(page, 0, ['alpha.txt']);
    assert.equal(await page.textContent('.status-items'), '1 items');
    await filter.fill('zzz ');
    await page.waitForSelector(`${pane(0)} .empty-note:text-is("No items match “zzz”")`);

    await filter.fill('alpha');
    await filter.press('Enter');
    await page.waitForSelector(`${pane(0)} table.search-list`);
    const hits = await page.locator(`${pane(0)} table.search-list tr.row .name-text`).allTextContents();
    assert.deepEqual([...hits].sort(), ['ALPHA3', 'alpha-2.md', 'alpha.txt']);
    assert.equal(await page.textContent(`${pane(0)} .search-note`), 'Search “alpha”: 3 match(es)');
    assert.equal((await calls(page, 'search_cmd')).at(-1).query, 'alpha');
    await page.screenshot({ path: artifact('pane-search-en-dark.png') });
    // A hit outside the folder is selected by a click.
    await page.click(`${pane(0)} table.search-list tr.row:has-text("ALPHA3")`);
    assert.equal(await page.locator(`${pane(0)} table.search-list tr.row.sel`).count(), 1);

    // Escape drops the search and leaves the filter.
    await filter.press('Escape');
    await waitRows(page, 0, ['alpha.txt']);
    assert.equal(await filter.inputValue(), 'alpha');
    assert.equal(await page.locator(`${pane(0)} .search-note`).count(), 0);

    await filter.fill('nothing-like-it');
    await filter.press('Enter');
    await page.waitForSelector(`${pane(0)} .search-none`);
    assert.equal(await page.textContent(`${pane(0)} .search-none`), 'No files or folders match “nothing-like-it”');
    assert.equal(await page.textContent(`${pane(0)} .search-note`), 'Search “nothing-like-it”: 0 match(es)');

    // A folder among the hits opens by double click; navigation empties the filter.
    await filter.fill('deep');
    await filter.press('Enter');
    await page.dblclick(`${pane(0)} table.search-list tr.row:has-text("deeper")`);
    await page.waitForFunction(([sel, want]) => document.querySelector(`${sel} .pane-foot`).textContent === want, [pane(0), join(dir, 'sub', 'deeper')]);
    await waitRows(page, 0, ['ALPHA3']);
    assert.equal(await filter.inputValue(), '');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('type-ahead selects by the first letters; Chinese names by pinyin, the library fetched once and only for them', async () => {
  const latin = folder('latin', { apple: 'x', avocado: 'x', banana: 'x' });
  const latin2 = folder('latin2', { cherry: 'x' });
  const chinese = folder('chinese', { 北京: 'x', 上海: 'x', 'zebra.txt': 'x' });
  const { page, errors, close } = await open(two(latin, latin2));
  const fetched = [];
  page.on('request', (r) => {
    if (/pinyin-pro[^/]*\.js$/.test(new URL(r.url()).pathname)) fetched.push(r.url());
  });
  try {
    await panesReady(page, 2);
    await focusPane(page, 0);
    for (const [key, want] of [['a', 'apple'], ['a', 'avocado'], ['a', 'apple'], ['b', 'banana'], ['x', 'banana']]) {
      await page.keyboard.press(key);
      assert.deepEqual(await selectedNames(page, 0), [want], `after ${key}`);
    }
    assert.deepEqual(fetched, []);

    // The other pane goes to the Chinese names: the library is fetched, once.
    await goTo(page, 1, chinese);
    await waitRows(page, 1, ['zebra.txt', '上海', '北京']);
    await focusPane(page, 1);
    // Until the converter is in, b matches nothing; each try starts afresh.
    const typed = async (keys) => {
      await page.keyboard.press('Escape');
      for (const k of keys) await page.keyboard.press(k);
      return selectedNames(page, 1);
    };
    const end = Date.now() + 60000;
    while (JSON.stringify(await typed(['b', 'j'])) !== JSON.stringify(['北京']) && Date.now() < end);
    assert.deepEqual(await selectedNames(page, 1), ['北京']);
    assert.deepEqual(await typed([...'shanghai']), ['上海']);
    assert.deepEqual(await typed([...'beijing']), ['北京']);
    assert.deepEqual(await typed(['z']), ['zebra.txt']);
    await page.screenshot({ path: artifact('pane-typeahead-zh-names-en-dark.png') });
    assert.equal(fetched.length, 1, fetched.join(' '));

    // Another Chinese folder in the first pane uses the same converter.
    await goTo(page, 0, chinese);
    await waitRows(page, 0, ['zebra.txt', '上海', '北京']);
    await focusPane(page, 0);
    await page.keyboard.press('s');
    await page.waitForFunction((sel) => document.querySelector(`${sel} tr.row.sel .name-text`)?.textContent === '上海', pane(0));
    assert.equal(fetched.length, 1);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('selection: a click, Ctrl toggles, Shift takes the range from the anchor, Ctrl+A takes all, a right-click', async () => {
  const dir = folder('select', { 'a.txt': '', 'b.txt': '', 'c.txt': '', 'd.txt': '', 'e.txt': '' });
  const { page, errors, close } = await open(one(dir));
  try {
    await panesReady(page, 1);
    // Shift without an anchor is a plain click.
    await page.click(row(0, 'c.txt'), { modifiers: ['Shift'] });
    assert.deepEqual(await selectedNames(page, 0), ['c.txt']);
    await page.click(row(0, 'b.txt'));
    await page.click(row(0, 'd.txt'), { modifiers: ['Control'] });
    assert.deepEqual(await selectedNames(page, 0), ['b.txt', 'd.txt']);
    await page.waitForFunction((want) => document.querySelector('.status-sel')?.textContent === want, '2 selected');
    // The range runs from the Ctrl-clicked entry.
    await page.click(row(0, 'e.txt'), { modifiers: ['Shift'] });
    assert.deepEqual(await selectedNames(page, 0), ['d.txt', 'e.txt']);
    await page.click(row(0, 'b.txt'), { modifiers: ['Shift'] });
    assert.deepEqual(await selectedNames(page, 0), ['b.txt', 'c.txt', 'd.txt']);
    await page.click(row(0, 'c.txt'), { modifiers: ['Control'] });
    assert.deepEqual(await selectedNames(page, 0), ['b.txt', 'd.txt']);
    await page.keyboard.press('Control+A');
    await page.waitForFunction(() => document.querySelector('.status-sel')?.textContent === '5 selected');
    // A right-click inside the selection keeps it; outside it takes only that entry.
    await page.click(row(0, 'a.txt'), { button: 'right' });
    assert.equal((await selectedNames(page, 0)).length, 5);
    await page.keyboard.press('Escape');
    await page.click(row(0, 'a.txt'));
    await page.click(row(0, 'e.txt'), { button: 'right' });
    assert.deepEqual(await selectedNames(page, 0), ['e.txt']);
    await page.waitForFunction((want) => document.querySelector('.status-sel')?.textContent === want, `Selected: ${join(dir, 'e.txt')}`);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.ctxmenu').count(), 0);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

/** F2 opens no rename field on the selected entry of the first pane; F5 does, and Escape closes it. */
async function renamesByF5(page) {
  await page.keyboard.press('F2');
  assert.equal(await page.locator(`${pane(0)} .rename-input`).count(), 0);
  await page.keyboard.press('F5');
  await page.waitForSelector(`${pane(0)} .rename-input`);
  await page.keyboard.press('Escape');
  await page.waitForSelector(`${pane(0)} .rename-input`, { state: 'detached' });
}

test('keys: Backspace goes up, F5 refreshes, and stored overrides move the actions', async () => {
  const dir = folder('keys', { inner: null, 'k.txt': 'k' });
  const { page, errors, close } = await open(one(join(dir, 'inner'), { shortcuts: { rename: 'F5', refresh: 'Alt+R', nonsense: 'F2' } }));
  try {
    await panesReady(page, 1);
    await focusPane(page, 0);
    await page.keyboard.press('Backspace');
    await page.waitForFunction(([sel, want]) => document.querySelector(`${sel} .pane-foot`).textContent === want, [pane(0), dir]);
    // F5 renames now, F2 (named for no action) does nothing, Alt+R refreshes.
    await page.click(row(0, 'k.txt'));
    await renamesByF5(page);
    const before = (await calls(page, 'list_dir_cmd')).length;
    await focusPane(page, 0);
    await page.keyboard.press('Alt+R');
    await page.waitForFunction((n) => window.__calls.filter((c) => c.cmd === 'list_dir_cmd').length > n, before);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a stored binding takes its combination from another action\'s default: F5 renames, and no key refreshes', async () => {
  const dir = folder('keys-taken', { 'k.txt': 'k' });
  const { page, errors, close } = await open(one(dir, { shortcuts: { rename: 'F5' } }));
  try {
    await panesReady(page, 1);
    await page.click(row(0, 'k.txt'));
    const listed = () => calls(page, 'list_dir_cmd').then((c) => c.length);
    const before = await listed();
    await renamesByF5(page);
    // The rename field was the only answer: nothing listed the folder again.
    assert.equal(await listed(), before);
    assert.deepEqual(await selectedNames(page, 0), ['k.txt']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('copy, cut and paste between panes: the files on disk, a name taken, the clipboard kept or emptied', async () => {
  const left = folder('clip-left', { 'one.txt': 'one', 'two.txt': 'two from left', 'three.txt': 'three' });
  const right = folder('clip-right', { 'two.txt': 'two already here' });
  const { page, errors, close } = await open(two(left, right));
  try {
    await panesReady(page, 2);
    await page.click(row(0, 'one.txt'));
    await page.click(row(0, 'two.txt'), { modifiers: ['Control'] });
    await page.keyboard.press('Control+C');
    await note(page, 'Copied 2 item(s)');
    assert.equal(await page.textContent('.clip-indicator'), ' Clipboard: copy ×2');

    await focusPane(page, 1);
    await page.keyboard.press('Control+V');
    await page.waitForSelector(`${pane(1)} .error-card`);
    assert.equal(await page.textContent(`${pane(1)} .error-text`), 'A file with the same name already exists at the destination');
    assert.equal(await page.locator(`${pane(1)} .error-path`).count(), 0);
    await waitRows(page, 1, ['one.txt', 'two.txt']);
    assert.equal(readFileSync(join(right, 'one.txt'), 'utf8'), 'one');
    assert.equal(readFileSync(join(right, 'two.txt'), 'utf8'), 'two already here');
    // The note still tells of the copy; the clipboard still holds both.
    assert.equal(await page.textContent('.status-note'), 'Copied 2 item(s)');
    assert.equal(await page.textContent('.clip-indicator'), ' Clipboard: copy ×2');
    await page.screenshot({ path: artifact('pane-paste-conflict-en-dark.png') });
    await page.click(`${pane(1)} .error-card button`);

    // A cut pasted without failures empties the clipboard.
    await page.click(row(0, 'three.txt'));
    await page.keyboard.press('Control+X');
    await note(page, 'Cut 1 item(s)');
    assert.equal(await page.textContent('.clip-indicator'), ' Clipboard: cut ×1');
    await page.click(`${pane(1)} .listwrap`, { button: 'right', position: { x: 200, y: 300 } });
    await page.click('.ctxmenu .ctx-item:text-is("Paste")');
    await note(page, 'Paste finished: 1 succeeded, 0 failed');
    await waitRows(page, 1, ['one.txt', 'three.txt', 'two.txt']);
    assert.equal(existsSync(join(left, 'three.txt')), false);
    assert.equal(readFileSync(join(right, 'three.txt'), 'utf8'), 'three');
    assert.equal(await page.locator('.clip-indicator').count(), 0);
    await focusPane(page, 1);
    await page.keyboard.press('Control+V');
    await note(page, 'Clipboard is empty');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('dragging entries onto the other pane copies them; an unselected entry goes alone; the source pane takes nothing', async () => {
  const left = folder('drag-left', { 'x.txt': 'x', 'y.txt': 'y', 'z.txt': 'z' });
  const right = folder('drag-right');
  const { page, errors, close } = await open(two(left, right));
  try {
    await panesReady(page, 2);
    await page.click(row(0, 'x.txt'));
    await page.click(row(0, 'y.txt'), { modifiers: ['Control'] });
    await page.dragAndDrop(row(0, 'x.txt'), `${pane(1)} .listwrap`);
    await note(page, 'Copied 2 item(s)');
    await waitRows(page, 1, ['x.txt', 'y.txt']);
    assert.equal(readFileSync(join(right, 'y.txt'), 'utf8'), 'y');
    assert.equal(existsSync(join(left, 'x.txt')), true);
    const sent = await calls(page, 'fs_transfer');
    assert.deepEqual(sent.map((a) => a.args), [
      { action: 'copy', src: join(left, 'x.txt'), destDir: right, overwrite: false },
      { action: 'copy', src: join(left, 'y.txt'), destDir: right, overwrite: false },
    ]);

    // x is selected, z is dragged: z goes alone.
    await page.click(row(0, 'x.txt'));
    await page.dragAndDrop(row(0, 'z.txt'), `${pane(1)} .listwrap`);
    await note(page, 'Copied 1 item(s)');
    await waitRows(page, 1, ['x.txt', 'y.txt', 'z.txt']);

    // Dropped onto the pane that shows the source folder, nothing happens.
    const count = (await calls(page, 'fs_transfer')).length;
    await page.dragAndDrop(row(0, 'x.txt'), `${pane(0)} .pane-foot`);
    assert.equal((await calls(page, 'fs_transfer')).length, count);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('columns view: with the third column the last, Ctrl+V, the free area\'s menu and a drop all put the files in its folder, and that column shows them', async () => {
  const root = folder('cols-root', { 'top.txt': 't', a: null });
  makeFolder(join(root, 'a'), 'b', { 'inner.txt': 'i' });
  const src = folder('cols-src', { 'by-key.txt': 'k', 'by-menu.txt': 'm', 'by-drop.txt': 'd' });
  const last = join(root, 'a', 'b');
  const { page, errors, close } = await open(two(root, src, { prefs: { lang: 'en', viewMode: 'columns' } }));
  const item = (i, col, name) => `${pane(i)} .col >> nth=${col} >> .col-item:has(.col-item-name:text-is("${name}"))`;
  const copy = async (name) => {
    await page.click(item(1, 0, name));
    await page.keyboard.press('Control+C');
    await note(page, 'Copied 1 item(s)');
  };
  try {
    await page.waitForSelector(item(1, 0, 'by-key.txt'));
    await copy('by-key.txt');
    await page.click(item(0, 0, 'a'));
    await page.click(item(0, 1, 'b'));
    await page.click(item(0, 2, 'inner.txt'));
    assert.equal(await page.locator(`${pane(0)} .col`).count(), 3);
    await page.keyboard.press('Control+V');
    await note(page, 'Paste finished: 1 succeeded, 0 failed');
    assert.deepEqual(readdirSync(last).sort(), ['by-key.txt', 'inner.txt']);
    await page.waitForSelector(item(0, 2, 'by-key.txt'));
    await page.waitForSelector('.status-items:text-is("2 items")');

    // The free area of the first column: its menu acts on the list folder too.
    await copy('by-menu.txt');
    await page.click(`${pane(0)} .col >> nth=0 >> .col-body`, { button: 'right', position: { x: 100, y: 200 } });
    await page.click('.ctxmenu .ctx-item:text-is("Paste")');
    await note(page, 'Paste finished: 1 succeeded, 0 failed');
    assert.equal(existsSync(join(last, 'by-menu.txt')), true);
    await page.waitForSelector(item(0, 2, 'by-menu.txt'));

    await page.dragAndDrop(item(1, 0, 'by-drop.txt'), `${pane(0)} .columns-wrap`);
    await pollUntil(() => existsSync(join(last, 'by-drop.txt')), (there) => there, 'the dropped file in the last column\'s folder');
    await page.waitForSelector(item(0, 2, 'by-drop.txt'));
    assert.equal(await page.locator(`${pane(0)} .col`).count(), 3);
    assert.deepEqual(readdirSync(root).sort(), ['a', 'top.txt']);
    assert.deepEqual(readdirSync(join(root, 'a')).sort(), ['b']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('context menus of a file, a folder and the free area; their actions', async () => {
  const dir = folder('menus', { 'doc.txt': 'doc', dir: null });
  const detected = (await invoke(shared.host, 'quick_launch_detect_cmd', {})).value.filter((l) => l.enabled && l.available);
  const launch = (kind) => detected.filter((l) => l.scope === 'both' || l.scope === kind).map((l) => `Open with ${l.name}`);
  const { page, errors, close } = await open(one(dir, { sideGroups: [{ id: 'sg-1', name: 'Work', items: [] }] }));
  try {
    await panesReady(page, 1);
    const menu = () => page.locator('.ctxmenu .ctx-item').evaluateAll((els) => els.map((e) => (e.classList.contains('danger') ? `!${e.textContent}` : e.textContent)));
    await page.click(row(0, 'doc.txt'), { button: 'right' });
    assert.deepEqual(await menu(), ['Open', 'Rename', '!Delete', 'Preview', 'Copy path', 'Add to favorites', ...launch('file'), 'Add to "Work"']);
    await page.screenshot({ path: artifact('pane-menu-file-en-dark.png') });
    await page.click('.ctx-backdrop', { position: { x: 4, y: 4 } });
    assert.equal(await page.locator('.ctxmenu').count(), 0);

    await page.click(row(0, 'dir'), { button: 'right' });
    assert.deepEqual(await menu(), ['Open', 'Rename', '!Delete', 'Copy path', 'Add to favorites', ...launch('dir'), 'Add to "Work"']);
    await page.click('.ctx-backdrop', { button: 'right', position: { x: 4, y: 4 } });
    assert.equal(await page.locator('.ctxmenu').count(), 0);

    await page.click(`${pane(0)} .listwrap`, { button: 'right', position: { x: 200, y: 300 } });
    assert.deepEqual(await menu(), ['Paste', 'Add current folder to favorites', 'New from Template', 'Refresh', ...launch('dir'), 'Add to "Work"']);
    await page.keyboard.press('Escape');

    // The shell carries out what the pane hands up.
    await page.click(row(0, 'doc.txt'), { button: 'right' });
    await page.click('.ctxmenu .ctx-item:text-is("Add to favorites")');
    await note(page, 'Add to favorites');
    await waitState(shared.host, (s) => s.favorites.some((f) => f.path === join(dir, 'doc.txt')));
    await page.click(row(0, 'doc.txt'), { button: 'right' });
    assert.ok((await menu()).includes('Remove from favorites'));
    await page.click('.ctxmenu .ctx-item:text-is("Add to \\"Work\\"")');
    await note(page, 'Added to group');
    await waitState(shared.host, (s) => s.sideGroups[0].items.some((i) => i.path === join(dir, 'doc.txt')));
    await page.click(row(0, 'doc.txt'), { button: 'right' });
    await page.click('.ctxmenu .ctx-item:text-is("Preview")');
    await page.waitForSelector('dialog.preview-dlg[open] .preview-pre:text-is("doc")');
    await page.keyboard.press('Escape');
    // "Open" on a folder goes into it.
    await page.click(row(0, 'dir'), { button: 'right' });
    await page.click('.ctxmenu .ctx-item:text-is("Open")');
    await page.waitForFunction(([sel, want]) => document.querySelector(`${sel} .pane-foot`).textContent === want, [pane(0), join(dir, 'dir')]);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('renaming in place: F2, the menu, Escape, a name taken, and a folder opened as a column', async () => {
  const dir = folder('renames', { 'old.txt': 'o', 'keep.txt': 'k', 'taken.txt': 't', 'menu.md': 'm' });
  const { page, errors, close } = await open(one(dir));
  try {
    await panesReady(page, 1);
    await page.click(row(0, 'old.txt'));
    await page.keyboard.press('F2');
    const field = page.locator(`${pane(0)} .rename-input`);
    assert.equal(await field.inputValue(), 'old.txt');
    await page.screenshot({ path: artifact('pane-rename-en-dark.png') });
    await field.fill(' new.txt ');
    await field.press('Enter');
    await note(page, 'Rename — old.txt → new.txt');
    await waitRows(page, 0, ['keep.txt', 'menu.md', 'new.txt', 'taken.txt']);
    assert.equal(readFileSync(join(dir, 'new.txt'), 'utf8'), 'o');
    assert.deepEqual((await calls(page, 'rename_cmd')).at(-1), { parentDir: dir, oldName: 'old.txt', newName: 'new.txt' });

    // Escape closes the field without renaming.
    await page.click(row(0, 'keep.txt'));
    await page.keyboard.press('F2');
    await field.fill('never.txt');
    await field.press('Escape');
    assert.equal(await field.count(), 0);
    assert.equal(existsSync(join(dir, 'keep.txt')), true);

    // From the menu; losing the focus commits.
    await page.click(row(0, 'menu.md'), { button: 'right' });
    await page.click('.ctxmenu .ctx-item:text-is("Rename")');
    await field.fill('menu2.md');
    await page.click(`${pane(0)} .pane-foot`);
    await note(page, 'Rename — menu.md → menu2.md');
    assert.equal(existsSync(join(dir, 'menu2.md')), true);

    // A name already taken: the error card with the entry's path.
    await page.click(row(0, 'keep.txt'));
    await page.keyboard.press('F2');
    await field.fill('taken.txt');
    await field.press('Enter');
    await page.waitForSelector(`${pane(0)} .error-card`);
    assert.equal(await page.textContent(`${pane(0)} .error-path`), join(dir, 'keep.txt'));
    assert.equal(readFileSync(join(dir, 'taken.txt'), 'utf8'), 't');
    await page.click(`${pane(0)} .error-card button`);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }

  // The columns view: a folder just opened as the last column is renamed in the column that lists it.
  const cols = folder('rename-cols', { inner: null, 'f.txt': 'f' });
  folder('rename-cols/inner', { 'deep.txt': 'd' });
  const second = await open(one(cols, { folderViews: { [cols.toLowerCase()]: { viewMode: 'columns', sortBy: null, sortDir: null, groupBy: null } } }));
  try {
    const { page } = second;
    await page.waitForSelector(`${pane(0)} .columns-wrap .col-item`);
    await page.click(`${pane(0)} .col-item:has-text("inner")`);
    await page.waitForFunction((sel) => document.querySelectorAll(`${sel} .col`).length === 2, pane(0));
    await page.keyboard.press('F2');
    const field = page.locator(`${pane(0)} .col >> nth=0 >> .rename-input`);
    assert.equal(await field.inputValue(), 'inner');
    await field.fill('outer');
    await field.press('Enter');
    await note(page, 'Rename — inner → outer');
    assert.equal(existsSync(join(cols, 'outer', 'deep.txt')), true);
    assert.deepEqual((await calls(page, 'rename_cmd')).at(-1), { parentDir: cols, oldName: 'inner', newName: 'outer' });
    await page.waitForFunction((sel) => [...document.querySelectorAll(`${sel} .col-item`)].some((e) => e.textContent === 'outer'), pane(0));
    assert.deepEqual(second.errors, []);
  } finally {
    await second.close();
  }
});

test('delete asks first, then moves the entry to the trash', async () => {
  const dir = folder('deletes', { 'trash-me.txt': 'bye', 'stay.txt': 's' });
  const trashed = join(shared.host.env.XDG_DATA_HOME, 'Trash', 'files', 'trash-me.txt');
  const { page, errors, close } = await open(one(dir));
  try {
    await panesReady(page, 1);
    const ask = async () => {
      await page.click(row(0, 'trash-me.txt'), { button: 'right' });
      await page.click('.ctxmenu .ctx-item:text-is("Delete")');
      await page.waitForSelector('dialog.delete-dlg[open]');
    };
    await ask();
    assert.equal(await page.textContent('dialog.delete-dlg .dlg-note'),
      `Delete "${join(dir, 'trash-me.txt')}"? It will be moved to the Trash and can be restored.`);
    await page.screenshot({ path: artifact('pane-delete-en-dark.png') });
    await page.click('dialog.delete-dlg .btn:text-is("Cancel")');
    await page.waitForSelector('dialog.delete-dlg', { state: 'hidden' });
    await ask();
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.delete-dlg', { state: 'hidden' });
    assert.equal(existsSync(join(dir, 'trash-me.txt')), true);

    await ask();
    await page.click('dialog.delete-dlg .btn-danger');
    await note(page, 'Deleted 1 item(s)');
    await waitRows(page, 0, ['stay.txt']);
    assert.equal(existsSync(join(dir, 'trash-me.txt')), false);
    assert.equal(readFileSync(trashed, 'utf8'), 'bye');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a name that is not UTF-8 shows U+FFFD, and its row acts on that very file, never on its look-alike', async () => {
  const dir = folder('odd-names', { 'bad\uFFFD.txt': 'look-alike' });
  // The byte 0xC3 alone is no UTF-8: legal in a name on disk.
  const raw = Buffer.concat([Buffer.from(join(dir, 'bad')), Buffer.from([0xc3]), Buffer.from('.txt')]);
  writeFileSync(raw, 'raw');
  const lookAlike = join(dir, 'bad\uFFFD.txt');
  const { page, errors, close } = await open(one(dir));
  try {
    await panesReady(page, 1);
    await waitRows(page, 0, ['bad\uFFFD.txt', 'bad\uFFFD.txt']);
    const remove = async (left) => {
      await page.click(`${pane(0)} tr.row >> nth=0`, { button: 'right' });
      await page.click('.ctxmenu .ctx-item:text-is("Delete")');
      await page.waitForSelector('dialog.delete-dlg[open]');
      await page.click('dialog.delete-dlg .btn-danger');
      await note(page, 'Deleted 1 item(s)');
      await waitRows(page, 0, left);
    };
    // Each row's delete takes one file, and a different one each time.
    await remove(['bad\uFFFD.txt']);
    assert.equal(Number(existsSync(raw)) + Number(existsSync(lookAlike)), 1);
    await remove([]);
    assert.equal(existsSync(raw), false);
    assert.equal(existsSync(lookAlike), false);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('F2 over several entries opens the batch rename for them; its result is noted and the folder reloads', async () => {
  const dir = folder('batch-hook', { 'a.txt': 'a', 'b.txt': 'b', 'c.txt': 'c' });
  const { page, errors, close } = await open(one(dir));
  try {
    await panesReady(page, 1);
    await page.click(row(0, 'c.txt'));
    await page.click(row(0, 'a.txt'), { modifiers: ['Control'] });
    await page.keyboard.press('F2');
    await page.waitForSelector('dialog.dlg[open] .batch');
    assert.equal(await page.textContent('dialog.dlg[open] .dlg-title'), 'Batch Rename (2 items)');
    await page.selectOption('.rule-row .rule-kind', 'number');
    await page.waitForSelector('.batch-preview:not(.stale) .batch-table');
    // The selected entries in the pane's order.
    const rows = await page.locator('.batch-table tbody tr').evaluateAll((trs) => trs.map((tr) => tr.cells[0].textContent));
    assert.deepEqual(rows, ['a.txt', 'c.txt']);
    await page.click('.dlg-actions .btn-primary');
    await note(page, 'Batch rename finished: 2 succeeded, 0 failed');
    await page.waitForSelector('dialog.dlg .batch', { state: 'detached' });
    await waitRows(page, 0, ['a-001.txt', 'b.txt', 'c-002.txt']);
    assert.equal(readFileSync(join(dir, 'c-002.txt'), 'utf8'), 'c');
    // The renamed entries are gone from the folder, and so from the selection.
    await page.waitForSelector('.status-sel', { state: 'detached' });
    assert.deepEqual(await selectedNames(page, 0), []);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the keys come back: after an error card, a dialog, a menu or the rename field closes, the pane\'s list has the focus and its keys work at once', async () => {
  const dir = folder('focus-back', { 'a.txt': 'a', 'b.txt': 'b', 'c.txt': 'c', sub: null });
  const other = folder('focus-other', { 'x.txt': 'x' });
  const { page, errors, close } = await open(two(dir, other));
  const names = ['sub', 'a.txt', 'b.txt', 'c.txt'];
  // The list has the keys: Ctrl+A selects its rows, not the page's text,
  // and a typed letter selects the entry it starts.
  const keysWork = async (what) => {
    const focused = await page.evaluate(() => document.activeElement?.closest('.pane')?.dataset.pane ?? document.activeElement?.tagName);
    assert.equal(focused, '0', `${what}: the focus is on ${focused}`);
    await page.keyboard.press('Control+a');
    await page.waitForFunction((sel) => document.querySelectorAll(`${sel} tr.row.sel`).length === 4, pane(0));
    assert.equal(await page.evaluate(() => String(getSelection())), '', `${what}: the page's text was selected`);
    await page.keyboard.press('a');
    await page.waitForFunction((sel) => document.querySelectorAll(`${sel} tr.row.sel`).length === 1, pane(0));
    assert.deepEqual(await selectedNames(page, 0), ['a.txt'], what);
  };
  try {
    await panesReady(page, 2);
    await page.click(row(0, 'a.txt'));

    // A failed rename (a name holding "/"): the card, then Ctrl+A and F2 work.
    await page.keyboard.press('F2');
    await page.fill(`${pane(0)} .rename-input`, 'x/y');
    await page.press(`${pane(0)} .rename-input`, 'Enter');
    await page.waitForSelector(`${pane(0)} .error-card`);
    await keysWork('after a failed rename');
    await page.keyboard.press('F2');
    await page.waitForSelector(`${pane(0)} .rename-input`);
    // The rename field closed by Escape.
    await page.keyboard.press('Escape');
    await page.waitForSelector(`${pane(0)} .rename-input`, { state: 'detached' });
    await keysWork('after the rename field closed');
    // The card dismissed.
    await page.click(`${pane(0)} .error-card button`);
    await page.waitForSelector(`${pane(0)} .error-card`, { state: 'detached' });
    await keysWork('after the error card was dismissed');

    // A menu closed by a click on nothing, and one whose item was chosen.
    await page.click(row(0, 'b.txt'), { button: 'right' });
    await page.click('.ctx-backdrop', { position: { x: 5, y: 5 } });
    await page.waitForSelector('.ctxmenu', { state: 'detached' });
    await keysWork('after a menu closed');
    await page.click(`${pane(0)} .listwrap`, { button: 'right', position: { x: 100, y: 200 } });
    await page.click('.ctxmenu .ctx-item:text-is("Refresh")');
    await page.waitForSelector('.ctxmenu', { state: 'detached' });
    await waitRows(page, 0, names);
    await keysWork('after a menu item ran');

    // Dialogs: the delete confirmation, the batch rename, the preview and the folder sync.
    await page.click(row(0, 'c.txt'), { button: 'right' });
    await page.click('.ctxmenu .ctx-item:text-is("Delete")');
    await page.waitForSelector('dialog.delete-dlg[open]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.delete-dlg[open]', { state: 'detached' });
    await keysWork('after the delete confirmation was cancelled');
    // A key that comes once the dialog has closed but before its close is
    // heard, while the focus still rests in it, is the list's too.
    await page.click(row(0, 'c.txt'), { button: 'right' });
    await page.click('.ctxmenu .ctx-item:text-is("Delete")');
    await page.waitForSelector('dialog.delete-dlg[open]');
    const held = await page.evaluate(() => {
      const dialog = document.querySelector('dialog.delete-dlg[open]');
      dialog.close();
      const at = document.activeElement;
      at.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true, cancelable: true }));
      return dialog.contains(at);
    });
    assert.equal(held, true, 'the closed dialog held the focus');
    await page.waitForFunction((sel) => document.querySelectorAll(`${sel} tr.row.sel`).length === 4, pane(0));
    await page.keyboard.press('a');
    await page.waitForFunction((sel) => document.querySelectorAll(`${sel} tr.row.sel`).length === 1, pane(0));
    await page.click(row(0, 'b.txt'), { modifiers: ['Control'] });
    await page.keyboard.press('F2');
    await page.waitForSelector('dialog.dlg[open] .batch');
    await page.click('dialog.dlg[open] .dlg-head .btn');
    await page.waitForSelector('.batch', { state: 'detached' });
    await keysWork('after the batch rename closed');
    await page.click(row(0, 'c.txt'), { button: 'right' });
    await page.click('.ctxmenu .ctx-item:text-is("Preview")');
    await page.waitForSelector('dialog.preview-dlg[open] .preview-pre');
    await page.click('dialog.preview-dlg .btn:text-is("Close")');
    await page.waitForSelector('dialog.preview-dlg[open]', { state: 'detached' });
    await keysWork('after the preview closed');
    await page.click('.toolbar .tbtn[title="Folder Sync"]');
    await page.waitForSelector('dialog.dlg[open] .sync-form');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.sync-form', { state: 'detached' });
    await keysWork('after the folder sync closed');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
