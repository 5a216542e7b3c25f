// The side bar in headless Chromium against the real back end: places opened
// in the active pane and marked while shown, saved connections addressed by
// their own kind, the shelf filled by drops and copied, moved and cleared on
// disk, the groups' dialogs and their effect on the state file, and the
// side bar and header in both languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, openPage, artifact, RECORD_CALLS } from './lib/testhost.mjs';
import { pane, paneFolders, panesReady, readState, waitState, writeState } from './lib/shell.mjs';

let host;
let home;
before(async () => {
  host = await startHost();
  home = realpathSync(host.home);
});
after(async () => {
  await host?.stop();
});

function folder(name, files = []) {
  const dir = join(home, name);
  mkdirSync(dir, { recursive: true });
  for (const n of files) writeFileSync(join(dir, n), `${n}\n`);
  return dir;
}

const conn = (name, kind, port) => ({ id: `c-${name}`, name, kind, host: '127.0.0.1', port, username: 'me', auth: 'password', keyPath: '', knownHostKey: '' });

async function open(state, options = {}) {
  writeState(host, state);
  const opened = await openPage(host, '/', { viewport: { width: 1000, height: 720 }, ...options });
  await opened.page.waitForSelector('.sidebar');
  return opened;
}

const note = (page, text) => page.waitForSelector(`.status-note:text-is(${JSON.stringify(text)})`);
const items = (page, sel) => page.locator(`${sel} .side-item-name`).allTextContents();

/**
 * Drags a payload onto the shelf the way a pane's drag carries it, from a
 * source element put on the page for the test; resolves with the drop effect
 * the drag ended with ("none" when the shelf refused it).
 */
async function dropOnShelf(page, paths, type = 'application/x-tw-paths') {
  const text = typeof paths === 'string' ? paths : JSON.stringify({ paths, fromPath: home });
  await page.evaluate(
    ([t, data]) => {
      document.getElementById('tw-drag-src')?.remove();
      const el = document.createElement('div');
      el.id = 'tw-drag-src';
      el.draggable = true;
      el.textContent = 'drag';
      el.style.cssText = 'position:fixed;right:300px;top:200px;width:60px;height:30px;z-index:99;background:#888';
      el.addEventListener('dragstart', (e) => {
        e.dataTransfer.setData(t, data);
        e.dataTransfer.effectAllowed = 'copyMove';
      });
      window.__dragEnded = new Promise((resolve) => el.addEventListener('dragend', (e) => resolve(e.dataTransfer.dropEffect)));
      document.body.appendChild(el);
    },
    [type, text],
  );
  await page.dragAndDrop('#tw-drag-src', '.side-shelf');
  const effect = await page.evaluate(() => window.__dragEnded);
  await page.evaluate(() => document.getElementById('tw-drag-src')?.remove());
  return effect;
}

test('places open in the active pane and mark it; saved connections open under their own kind', async () => {
  const work = folder('work', ['w.txt']);
  const recents = Array.from({ length: 30 }, (_, i) => ({ path: join(home, `r${i}`), name: `r${i}`, visitedAt: 30 - i }));
  const { page, errors, close } = await open(
    {
      prefs: { lang: 'en', theme: 'dark' },
      workspace: { layout: 'two', panes: [{ path: home }, { path: work }] },
      favorites: [{ path: work, name: 'work', addedAt: 1 }],
      recents,
      remoteConns: [conn('sbox', 'sftp', 1), conn('fbox', 'ftp', 1), conn('dbox', 'webdav', 1)],
    },
    { init: RECORD_CALLS },
  );
  try {
    await panesReady(page, 2);
    assert.deepEqual(await items(page, '.side-drives'), ['Home']);
    assert.equal(await page.locator('.side-drives .side-item-meta').count(), 0);
    assert.equal(await page.getAttribute('.side-drives .side-item', 'title'), `${home} `);
    assert.deepEqual(await items(page, '.side-remote'), ['sbox', 'fbox', 'dbox']);
    assert.deepEqual(await page.locator('.side-remote .side-item-meta').allTextContents(), ['sftp', 'ftp', 'webdav']);
    assert.equal(await page.getAttribute('.side-remote .side-item >> nth=1', 'title'), 'me@127.0.0.1:1');
    // The store holds thirty recent folders; twelve are shown, none marked.
    await page.waitForFunction(() => document.querySelectorAll('.side-recents .side-item').length === 12);
    assert.deepEqual(await items(page, '.side-recents'), recents.slice(0, 12).map((r) => r.name));

    // Pane 0 shows the home folder: the drive is the current place.
    assert.deepEqual(await items(page, '.side-item.active'), ['Home']);
    await page.screenshot({ path: artifact('sidebar-en-dark.png') });

    // The favourite opens in the active pane and becomes the current place.
    await page.click('.side-favorites .side-item');
    await waitState(host, (s) => s.workspace.panes[0]?.path === work);
    assert.deepEqual(await paneFolders(page), [work, work]);
    assert.deepEqual(await items(page, '.side-item.active'), ['work']);

    // With the second pane active a recent folder opens there.
    const r3 = folder('r3', ['x.txt']);
    await page.click(`${pane(1)} .pane-foot`);
    await page.click('.side-recents .side-item:has-text("r3")');
    await waitState(host, (s) => s.workspace.panes[1]?.path === r3);
    assert.deepEqual(await paneFolders(page), [work, r3]);

    // Each connection is listed under the prefix of its kind.
    for (const name of ['sbox', 'fbox', 'dbox']) await page.click(`.side-remote .side-item:has-text("${name}")`);
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === 'remote_list_cmd' && 'end' in c).length >= 3);
    const uris = await page.evaluate(() => window.__calls.filter((c) => c.cmd === 'remote_list_cmd').map((c) => c.args.uri));
    assert.deepEqual(uris, ['sftp://sbox/', 'ftp://fbox/', 'webdav://dbox/']);

    // The manage button opens the connections dialog, the settings entry the preferences page.
    await page.click('.side-title-btn[title="Manage connections"]');
    await page.waitForSelector('dialog[open] .rm');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    await page.click('.side-settings');
    await page.waitForFunction(() => !document.querySelector('.sidebar') && !document.querySelector('.pane'));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the shelf: drops with remote items skipped, removal, copy and move to the active pane, and clearing', async () => {
  const src = folder('shelf-src', ['one.txt', 'two.txt', 'three.txt']);
  const sub = folder('shelf-src/sub', ['deep.txt']);
  const dest = folder('shelf-dest', ['two.txt']);
  // A folder named like a shelved one: that item cannot move in.
  folder('shelf-dest2/sub');
  const dest2 = join(home, 'shelf-dest2');
  const favorites = [dest, join(home, 'shelf-dest2')].map((path) => ({ path, name: path.split('/').pop(), addedAt: 1 }));
  const { page, errors, close } = await open({ prefs: { lang: 'en' }, favorites, workspace: { layout: 'two', panes: [{ path: dest }, { path: src }] } });
  try {
    await panesReady(page, 2);
    assert.equal(await page.textContent('.side-shelf .side-empty'), 'Drag files or folders here to collect them (across folders), then copy/move the whole shelf');

    // Two local paths and a remote one: the two are shelved, the remote one counted.
    const one = join(src, 'one.txt');
    const two = join(src, 'two.txt');
    assert.equal(await dropOnShelf(page, [one, 'sftp://box/etc/hosts', sub]), 'copy');
    await note(page, 'Added to shelf (2 item(s)) · Remote items cannot be shelved yet (1 skipped)');
    // The store names an item by the text after its last backslash: here the whole path.
    assert.deepEqual(readState(host).shelf.map((s) => [s.path, s.name, s.isDir]), [[one, one, false], [sub, sub, true]]);
    assert.equal(await page.textContent('.side-count'), '2');

    // Only remote addresses: nothing is sent; other drags and broken payloads are left alone.
    await dropOnShelf(page, ['ftp://box/a', 'webdav://dav/b']);
    await note(page, 'Remote items cannot be shelved yet (2 skipped)');
    assert.equal(await dropOnShelf(page, 'not json'), 'copy');
    assert.equal(await dropOnShelf(page, [two], 'text/plain'), 'none');
    // A path that does not exist fails the whole drop with the store's error.
    await dropOnShelf(page, [two, join(src, 'gone.txt')]);
    await note(page, 'Path not found — it may have been moved or deleted');
    assert.equal(readState(host).shelf.length, 2);
    await dropOnShelf(page, [two, one]);
    await note(page, 'Added to shelf (2 item(s))');
    assert.deepEqual(readState(host).shelf.map((s) => s.path), [one, sub, two]);
    await page.screenshot({ path: artifact('sidebar-shelf-en-dark.png') });

    // A row opens its folder in the active pane; its button takes it off the shelf.
    await page.click('.side-shelf-item .side-item:has-text("sub")');
    await waitState(host, (s) => s.workspace.panes[0]?.path === src);
    await page.click('.side-favorites .side-item:has(.side-item-name:text-is("shelf-dest"))');
    await waitState(host, (s) => s.workspace.panes[0]?.path === dest);
    await panesReady(page, 2);

    // Copy into the active pane: the files stay on the shelf; a name taken fails and is counted.
    await page.click('.side-shelf-actions .btn:has-text("Copy shelf to active pane")');
    await note(page, 'Copied 2 item(s) · Operation failed ×1');
    assert.equal(readFileSync(join(dest, 'two.txt'), 'utf8'), 'two.txt\n');
    assert.equal(existsSync(join(dest, 'one.txt')) && existsSync(join(dest, 'sub', 'deep.txt')), true);
    assert.equal(existsSync(one), true);
    await page.waitForSelector(`${pane(0)} tr.row:has-text("one.txt")`);
    assert.equal(readState(host).shelf.length, 3);

    // Move into a fresh folder: what moved leaves the shelf, what failed stays.
    await page.click(`${pane(1)} .pane-foot`);
    await page.click('.side-favorites .side-item:has(.side-item-name:text-is("shelf-dest2"))');
    await waitState(host, (s) => s.workspace.panes[1]?.path === dest2);
    await page.click('.side-shelf-actions .btn:has-text("Move shelf to active pane")');
    await note(page, 'Cut 2 item(s) · Operation failed ×1');
    assert.equal(existsSync(join(dest2, 'one.txt')) && !existsSync(one), true);
    assert.equal(existsSync(join(dest2, 'two.txt')) && !existsSync(two), true);
    assert.equal(existsSync(sub), true);
    await waitState(host, (s) => s.shelf.length === 1 && s.shelf[0].path === sub);
    await page.waitForFunction(() => document.querySelectorAll('.side-shelf-item').length === 1);

    // The remove button shows on hover.
    const x = '.side-shelf-item .side-shelf-x';
    assert.equal(await page.evaluate((s) => getComputedStyle(document.querySelector(s)).visibility, x), 'hidden');
    await page.hover('.side-shelf-item');
    assert.equal(await page.evaluate((s) => getComputedStyle(document.querySelector(s)).visibility, x), 'visible');
    await page.click(x);
    await waitState(host, (s) => s.shelf.length === 0);
    await page.waitForSelector('.side-shelf .side-empty');

    // Clearing asks first; cancel keeps the shelf, confirm empties it.
    await dropOnShelf(page, [src, dest]);
    await note(page, 'Added to shelf (2 item(s))');
    await page.click('.side-shelf-sec .side-title-btn[title="Clear"]');
    await page.waitForSelector('dialog.shelf-clear-dlg[open]');
    assert.equal(await page.textContent('dialog.shelf-clear-dlg .dlg-note'), 'Remove all 2 item(s) from the shelf? (references only — files stay untouched)');
    await page.screenshot({ path: artifact('sidebar-shelf-clear-en-dark.png') });
    await page.click('dialog.shelf-clear-dlg .btn:has-text("Cancel")');
    await page.waitForSelector('dialog.shelf-clear-dlg:not([open])', { state: 'attached' });
    assert.equal(readState(host).shelf.length, 2);
    await page.click('.side-shelf-sec .side-title-btn[title="Clear"]');
    await page.click('dialog.shelf-clear-dlg .btn-primary');
    await note(page, 'Clear');
    await waitState(host, (s) => s.shelf.length === 0);
    assert.equal(existsSync(src) && existsSync(dest), true);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('groups: create, add through the context action, open, remove an item, rename, refuse a bad name, delete', async () => {
  const proj = folder('proj', ['p.txt']);
  const { page, errors, close } = await open({ prefs: { lang: 'en' }, workspace: { layout: 'one', panes: [{ path: home }] } });
  try {
    await panesReady(page, 1);
    await page.click('.group-add');
    await page.waitForSelector('dialog.group-dlg[open]');
    assert.equal(await page.textContent('dialog.group-dlg .dlg-title'), 'New Group');
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('text-input')), true);
    await page.keyboard.type('Projects');
    await page.keyboard.press('Enter');
    await page.waitForSelector('dialog.group-dlg:not([open])', { state: 'attached' });
    const [group] = (await waitState(host, (s) => s.sideGroups.length === 1)).sideGroups;
    assert.deepEqual([group.id, group.name, group.items], ['sg-1', 'Projects', []]);
    await page.waitForSelector('.side-group .side-empty:text-is("Empty group: right-click items → add to this group")');

    // The panes' context menu hands the path up; the shell adds it to the group.
    await page.evaluate(() => window.__twEventsReady);
    await page.evaluate((p) => window.__TW_TRANSPORT__.emit('ctx-app-action', { action: 'groupAdd:sg-1', path: p, paneId: 0 }), proj);
    await note(page, 'Added to group');
    await waitState(host, (s) => s.sideGroups[0].items.length === 1 && s.sideGroups[0].items[0].path === proj);
    assert.deepEqual(await items(page, '.side-group'), [proj]);
    await page.click('.side-group .side-shelf-item .side-item');
    await waitState(host, (s) => s.workspace.panes[0]?.path === proj);
    await page.screenshot({ path: artifact('sidebar-group-en-dark.png') });
    await page.hover('.side-group .side-shelf-item');
    await page.click('.side-group .side-shelf-x[title="Remove from group"]');
    await waitState(host, (s) => s.sideGroups[0].items.length === 0);

    // Rename: the field starts from the name; a name too long stays in the dialog with the error as the note.
    await page.click('.side-group .side-title-btn[title="Rename group"]');
    await page.waitForSelector('dialog.group-dlg[open]');
    assert.equal(await page.textContent('dialog.group-dlg .dlg-title'), 'Rename group');
    assert.equal(await page.inputValue('dialog.group-dlg .text-input'), 'Projects');
    await page.fill('dialog.group-dlg .text-input', 'x'.repeat(41));
    await page.click('dialog.group-dlg .btn-primary');
    await page.waitForFunction(() => document.querySelector('.status-note')?.textContent.startsWith('Operation failed ('));
    assert.equal(await page.evaluate(() => document.querySelector('dialog.group-dlg').open), true);
    await page.fill('dialog.group-dlg .text-input', '  Work  ');
    await page.click('dialog.group-dlg .btn-primary');
    await page.waitForSelector('dialog.group-dlg:not([open])', { state: 'attached' });
    await waitState(host, (s) => s.sideGroups[0]?.name === 'Work');
    await page.waitForSelector('.side-group .side-title-text:text-is("Work")');

    // An empty new name is refused too; Escape closes the dialog without a change.
    await page.click('.group-add');
    await page.click('dialog.group-dlg .btn-primary');
    await page.waitForFunction(() => document.querySelector('.status-note')?.textContent.startsWith('Operation failed ('));
    assert.equal(await page.evaluate(() => document.querySelector('dialog.group-dlg').open), true);
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.group-dlg:not([open])', { state: 'attached' });
    assert.equal(readState(host).sideGroups.length, 1);

    // Delete asks with the group's name.
    await page.click('.side-group .side-title-btn[title="Delete group"]');
    await page.waitForSelector('dialog.group-dlg[open]');
    assert.equal(await page.textContent('dialog.group-dlg .dlg-title'), 'Delete group "Work"?');
    assert.equal(await page.textContent('dialog.group-dlg .dlg-note'), 'Only removes the group and its references — files on disk are untouched.');
    await page.click('dialog.group-dlg .btn-primary');
    await waitState(host, (s) => s.sideGroups.length === 0);
    await page.waitForFunction(() => !document.querySelector('.side-group'));
    assert.equal(existsSync(proj), true);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the side bar and the window header in Chinese, light', async () => {
  const { page, errors, close } = await open(
    {
      prefs: { lang: 'zh', theme: 'light' },
      workspace: { layout: 'two', panes: [{ path: home }, { path: home }] },
      sideGroups: [{ id: 'sg-1', name: '资料', items: [] }],
      recents: [{ path: home, name: 'home', visitedAt: 1 }],
    },
    { locale: 'zh-CN' },
  );
  try {
    await panesReady(page, 2);
    await page.waitForSelector('.side-title-text:text-is("驱动器")');
    assert.deepEqual(await page.locator('.side-title-text').allTextContents(), ['驱动器', '远程', '暂存架', '收藏', '资料', '最近访问']);
    assert.deepEqual(await items(page, '.side-drives'), ['主目录']);
    assert.equal(await page.textContent('.group-add'), '+ 新建分组');
    assert.equal(await page.textContent('.side-settings'), ' 设置');
    assert.deepEqual(
      await page.locator('.vrk-winheader-btn').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label'))),
      ['最小化', '最大化', '关闭'],
    );
    await page.screenshot({ path: artifact('sidebar-zh-light.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
