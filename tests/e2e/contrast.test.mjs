// Every text of the main page readable in both themes, computed from the
// page's own styles (lib/contrast.mjs): the browsing window with colour
// rules, hidden and selected entries, a note, the clipboard and an error
// card; the icons and columns views; the menus; the dialogs with their
// badges and notes; every panel of the preferences. Placeholders included,
// disabled controls exempt. Then the tray menu's page in both schemes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openPage, artifact, hostFetch } from './lib/testhost.mjs';
import { lowContrast, textsRead } from './lib/contrast.mjs';
import { closedPort, makeFolder, pane, paneListed, sharedHost, writeState } from './lib/shell.mjs';

const shared = sharedHost();
const COLOURS = ['red', 'orange', 'amber', 'green', 'blue', 'purple', 'teal', 'pink'];
const EXTS = ['log', 'txt', 'md', 'png', 'rs', 'js', 'csv', 'zip'];

const row = (i, name) => `${pane(i)} tr.row:has(.name-text:text-is("${name}"))`;

for (const theme of ['dark', 'light']) {
  test(`every text of the ${theme} theme reaches its contrast: 4.5:1, 3:1 when large`, async () => {
    const files = Object.fromEntries(EXTS.map((e, i) => [`${COLOURS[i]}.${e}`, 'x'.repeat(i * 300)]));
    const dir = makeFolder(shared.home, `contrast-${theme}`, { ...files, '.hidden-file': 'h', sub: null, 'plain.bin': 'p', 'pink.png': 'p' });
    makeFolder(join(dir, 'sub'), '.', { 'inner.txt': 'i' });
    const right = makeFolder(shared.home, `contrast-${theme}-right`, { 'other.txt': 'o' });
    const colorRules = [
      ...EXTS.map((e, i) => ({ id: `cr-${i}`, kind: 'ext', value: e, color: COLOURS[i] })),
      { id: 'cr-h', kind: 'hidden', value: '', color: 'purple' },
    ];
    writeState(shared.host, {
      prefs: { theme, lang: 'en', showHidden: true },
      colorRules,
      favorites: [{ path: dir }],
      workspace: { layout: 'three', panes: [{ path: dir }, { path: right }, { path: join(shared.home, 'no-such-folder') }] },
    });
    const { page, errors, close } = await openPage(shared.host, '/', { viewport: { width: 1280, height: 800 }, colorScheme: theme });
    const low = [];
    let read = 0;
    const check = async (at) => {
      low.push(...(await lowContrast(page, `${theme}: ${at}`)));
      read += await textsRead(page);
      await page.screenshot({ path: artifact(`contrast-${theme}-${at.replace(/\W+/g, '-')}.png`) });
    };
    try {
      await paneListed(page, 0);
      await page.waitForSelector(`${pane(2)} .error-card`);
      // Two entries selected and copied: the rows, the note and the clipboard.
      await page.click(row(0, 'amber.md'));
      await page.click(row(0, 'teal.csv'), { modifiers: ['Control'] });
      await page.keyboard.press('Control+c');
      await page.waitForSelector('.clip-indicator');
      await check('details with a note, the clipboard and an error card');
      // Every row selected: each colour and each column on the selection.
      await page.keyboard.press('Control+a');
      await check('details, every row selected');
      await page.click(row(0, 'amber.md'));
      await page.click(row(0, 'plain.bin'), { button: 'right' });
      await page.waitForSelector('.ctxmenu');
      await check('an entry menu');
      await page.keyboard.press('Escape');
      await page.click('.layout-btn');
      await check('the layout menu');
      await page.click('.layout-menu .ctx-item >> nth=1');

      // The icons and columns views.
      await page.click(`${pane(0)} .pane-foot`);
      await page.click('.toolbar .tbtn[title="Details view"]');
      await page.waitForSelector(`${pane(0)} .tile`);
      await page.click(`${pane(0)} .tile:has-text("green.png")`);
      await check('icons');
      await page.click('.toolbar .tbtn[title="Icon view"]');
      await page.waitForSelector(`${pane(0)} .col-item`);
      await page.click(`${pane(0)} .col-item:has-text("sub")`);
      await page.waitForSelector(`${pane(0)} .col-item:has-text("inner.txt")`);
      await check('columns');
      await page.click('.toolbar .tbtn[title="Columns view"]');
      await page.waitForSelector(row(0, 'red.log'));

      // The batch rename: its refusal, then a plan of every status.
      await page.click(row(0, 'blue.rs'));
      for (const n of ['green.png', 'orange.txt', 'pink.zip', 'red.log']) await page.click(row(0, n), { modifiers: ['Control'] });
      await page.keyboard.press('F2');
      await page.waitForSelector('.batch-note');
      await check('batch rename refused');
      await page.fill('.batch-find', 'green');
      await page.fill('.rule-row input[type="text"] >> nth=1', 'blue');
      await page.waitForSelector('.batch-table');
      await page.selectOption('.batch-add select', 'replace');
      await page.fill('.rule-row >> nth=1 >> .batch-find', 'orange');
      await page.fill('.rule-row >> nth=1 >> input[type="text"] >> nth=1', 'a/b');
      await page.waitForSelector('.batch-table .badge.st-invalid');
      await page.fill('.rule-row >> nth=0 >> input[type="text"] >> nth=1', 'pink');
      await page.waitForSelector('.batch-table .badge.st-conflict');
      await page.selectOption('.batch-add select', 'replace');
      await page.fill('.rule-row >> nth=2 >> .batch-find', 'blue');
      await page.fill('.rule-row >> nth=2 >> input[type="text"] >> nth=1', 'navy');
      await page.waitForSelector('.batch-table .badge.st-ok');
      await page.waitForSelector('.batch-table .badge.st-unchanged');
      await check('batch rename plan');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.batch', { state: 'detached' });

      // The folder sync with copies, deletions and a note.
      await page.click('.toolbar .tbtn[title="Folder Sync"]');
      await page.check('.sync-mirror input');
      await page.click('.sync-form .btn:has-text("Scan & Preview")');
      await page.waitForSelector('.sync .batch-table');
      await check('sync plan');
      await page.selectOption('.sync-form select', 'both');
      await page.fill('.sync-form input[type="text"] >> nth=1', '');
      await page.fill('.sync-form input[type="text"] >> nth=1', join(shared.home, 'no-such-folder'));
      await page.click('.sync-form .btn:has-text("Scan & Preview")');
      await page.waitForSelector('.sync .batch-note');
      await check('sync refused');
      await page.keyboard.press('Escape');

      // The connections: the empty list, then a form with a failed test.
      await page.click('.side-title-btn[title="Manage connections"]');
      await page.waitForSelector('dialog.dlg[open] .rm');
      await check('connections');
      await page.hover('dialog.dlg[open] .btn-primary:has-text("Add connection")');
      await check('connections, a main button under the pointer');
      await page.click('dialog.dlg[open] .btn-primary:has-text("Add connection")');
      const inputs = page.locator('dialog.dlg[open] input[type="text"]');
      await inputs.nth(1).fill('127.0.0.1');
      await page.fill('dialog.dlg[open] input[type="number"]', String(await closedPort()));
      await page.click('.dlg-actions .btn:has-text("Test connection")');
      await page.waitForSelector('dialog.dlg[open] .dlg-note.err');
      await check('connection form');
      await page.keyboard.press('Escape');

      // The template dialog, the preview, the ledger and the delete confirmation.
      await page.click(`${pane(0)} .listwrap`, { button: 'right', position: { x: 200, y: 400 } });
      await page.click('.ctxmenu .ctx-item:text-is("New from Template")');
      await page.waitForSelector('dialog.dlg-tpl[open] .tpl-card, dialog.dlg-tpl[open] .tpl-empty');
      await check('templates');
      await page.keyboard.press('Escape');
      await page.click(row(0, 'orange.txt'), { button: 'right' });
      await page.click('.ctxmenu .ctx-item:text-is("Preview")');
      await page.waitForSelector('dialog.preview-dlg[open] .preview-pre');
      await check('preview');
      await page.keyboard.press('Escape');
      await page.click('.ledger-btn');
      await page.waitForSelector('dialog.ledger-dlg[open] .ledger-table, dialog.ledger-dlg[open] .dlg-empty');
      await check('ledger');
      await page.keyboard.press('Escape');
      await page.click(row(0, 'orange.txt'), { button: 'right' });
      await page.click('.ctxmenu .ctx-item:text-is("Delete")');
      await page.waitForSelector('dialog.delete-dlg[open]');
      await check('delete');
      await page.keyboard.press('Escape');

      // Every panel of the preferences.
      await page.click('.side-settings');
      for (const item of await page.locator('.set-nav-item').all()) {
        await item.click();
        await check(`preferences ${await item.textContent()}`);
      }
      assert.ok(read > 300, `only ${read} texts read`);
      const once = [...new Map(low.map((l) => [`${l.where}|${l.fg}|${l.bg}`, l])).values()];
      assert.deepEqual(once, [], once.map((l) => `${l.at}: "${l.text}" ${l.where} ${l.fg} on ${l.bg} ${l.ratio} < ${l.need}`).join('\n'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
}

test('every text of the tray menu reaches its contrast in both schemes, an item under the pointer too', async () => {
  for (const colorScheme of ['dark', 'light']) {
    const state = { window: 'tray-menu', visible: true, focused: true, width: 292, height: 300, x: 1000, y: 500, scale: 1 };
    await hostFetch(shared.host, '/__tw/window-state?window=tray-menu', { method: 'POST', body: JSON.stringify(state) });
    const { page, errors, close } = await openPage(shared.host, '/tray-menu.html?window=tray-menu', { colorScheme });
    try {
      await page.waitForSelector('#menu.show');
      await page.waitForSelector('#ver:text("0.1.0")');
      await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
      const low = await lowContrast(page, `tray ${colorScheme}`);
      const read = await textsRead(page);
      for (const item of ['settings', 'quit']) {
        await page.hover(`.item[data-action="${item}"]`);
        await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
        low.push(...(await lowContrast(page, `tray ${colorScheme}, ${item} under the pointer`)));
      }
      assert.ok(read >= 5, `only ${read} texts read`);
      assert.deepEqual(low, [], low.map((l) => `${l.at}: "${l.text}" ${l.where} ${l.fg} on ${l.bg} ${l.ratio} < ${l.need}`).join('\n'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});
