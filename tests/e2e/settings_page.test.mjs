// The preferences page in headless Chromium against the real back end: each
// card's commands and what they leave in the state file on disk, the notes
// of refusals and conflicts in both languages, and a preference change whose
// save fails (a folder where the temporary state file must go).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, openPage, artifact, tempRoot } from './lib/testhost.mjs';
import { readState, statePath, waitState, writeState } from './lib/shell.mjs';
import { startFeed } from './lib/update_feed.mjs';

let host;
let feed;
let bin;
before(async () => {
  feed = await startFeed(join(tempRoot(), 'feed'));
  // A launcher program on the search path: the terminal built-in is detected.
  bin = join(tempRoot(), 'bin');
  mkdirSync(bin);
  writeFileSync(join(bin, 'wt.exe'), '#!/bin/sh\n');
  chmodSync(join(bin, 'wt.exe'), 0o755);
  host = await startHost({
    args: ['--update-endpoint', feed.endpoint, '--update-pubkey', feed.pubkey],
    env: { PATH: `${bin}:${process.env.PATH}` },
  });
});
after(async () => {
  await host?.stop();
  await feed?.stop();
});

const VIEWPORT = { width: 1100, height: 720 };
const EMPTY = { workspace: { layout: 'one', panes: [] } };

/** Opens the main page on the given stored state and goes to the preferences page. */
async function openSettings(state, options = {}) {
  writeState(host, { ...EMPTY, ...state });
  const opened = await openPage(host, '/', { viewport: VIEWPORT, ...options });
  const { page } = opened;
  await page.waitForSelector('.pane');
  await page.click('.side-foot .side-item');
  await page.waitForSelector('.settings');
  return opened;
}

async function section(page, label) {
  await page.click(`.set-nav-item:text-is("${label}")`);
  await page.waitForSelector(`.set-group-title:text-is("${label}")`);
}

const errorNote = (page) => page.locator('.set-error').textContent();
const dialog = (page) => page.locator('dialog[open]');

test('general: theme, language and scheme reach the state file; the page follows at once', async () => {
  const { page, errors, close } = await openSettings({ prefs: { theme: 'auto', lang: 'en', keymap: 'explorer' } });
  try {
    assert.deepEqual(await page.locator('.set-nav-item').allTextContents(), ['General', 'View', 'Quick Launch', 'Coloring', 'Shortcuts', 'About']);
    // "auto" counts as the system's choice; the system is dark here.
    assert.equal(await page.textContent('.seg[aria-label="Theme"] .seg-btn.on'), 'System');
    assert.equal(await page.getAttribute('.seg[aria-label="Theme"]', 'title'), 'Theme (Dark)');
    await page.screenshot({ path: artifact('settings-general-en-dark.png') });

    await page.click('.seg[aria-label="Theme"] .seg-btn:text-is("Light")');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), true);
    await waitState(host, (s) => s.prefs.theme === 'light');
    await page.click('.seg[aria-label="Keyboard scheme"] .seg-btn:text-is("Total Commander")');
    await waitState(host, (s) => s.prefs.keymap === 'tc');
    await page.click('.seg[aria-label="Language"] .seg-btn:text-is("中文")');
    await page.waitForSelector('.set-title:text-is("首选项")');
    const saved = await waitState(host, (s) => s.prefs.lang === 'zh');
    assert.deepEqual([saved.prefs.theme, saved.prefs.keymap, saved.prefs.viewMode], ['light', 'tc', 'details']);
    assert.equal(await page.textContent('.set-nav-item.active'), '通用');
    await page.screenshot({ path: artifact('settings-general-zh-light.png') });

    // The templates folder is made and seeded; opening it shows nothing on this platform.
    const templates = join(host.env.XDG_DATA_HOME, 'com.tarnwick.app', 'templates');
    assert.equal(existsSync(templates), false);
    await page.click('button:text-is("打开模板文件夹")');
    await page.waitForFunction(() => true);
    const deadline = Date.now() + 5000;
    // The folder is made first; the seed files have their names once they are on the disk.
    const seeded = () => existsSync(templates) && readdirSync(templates).length > 0;
    while (!seeded() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.ok(readdirSync(templates).length > 0);
    assert.equal(await page.locator('.set-error').count(), 0);

    // Back to browsing and again: the page starts on General.
    await page.click('.set-back');
    await page.waitForSelector('.pane');
    await page.click('.side-foot .side-item');
    assert.equal(await page.textContent('.set-nav-item.active'), '通用');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a preference change whose save fails keeps the new language and the state file as it was', async () => {
  const { page, errors, close } = await openSettings({ prefs: { lang: 'en', theme: 'dark' } });
  const tmp = `${statePath(host)}.tmp`;
  try {
    const before = readFileSync(statePath(host), 'utf8');
    mkdirSync(tmp);
    writeFileSync(join(tmp, 'keep'), '');
    await page.click('.seg[aria-label="Language"] .seg-btn:text-is("中文")');
    await page.waitForSelector('.status-note:text-is("操作失败")');
    assert.equal(await page.textContent('.set-title'), '首选项');
    assert.equal(readFileSync(statePath(host), 'utf8'), before);
    await page.screenshot({ path: artifact('settings-save-failed-zh.png') });
    await page.click('.set-back');
    await page.waitForSelector('.pane');
    assert.equal(await page.textContent('.status-note'), '操作失败');
    assert.deepEqual(errors, []);
  } finally {
    rmSync(tmp, { recursive: true, force: true });
    await close();
  }
});

test('view: grouping, columns and presets on disk; a duplicate name is refused in both languages', async () => {
  const { page, errors, close } = await openSettings({ prefs: { lang: 'en', viewMode: 'details', sortBy: 'size', sortDir: 'desc', columns: ['type'] } });
  try {
    await section(page, 'View');
    await page.click('.seg .seg-btn:text-is("Kind")');
    await waitState(host, (s) => s.prefs.groupBy === 'kind');
    // The last column stays; a column switched on goes after the others.
    await page.click('.view-cols .seg-btn:text-is("Type")');
    await page.click('.view-cols .seg-btn:text-is("Attrs")');
    await waitState(host, (s) => JSON.stringify(s.prefs.columns) === '["type","attrs"]');
    await page.click('.view-cols .seg-btn:text-is("Type")');
    await waitState(host, (s) => JSON.stringify(s.prefs.columns) === '["attrs"]');

    await page.click('button:text-is("Save current as preset")');
    assert.equal(await dialog(page).locator('input').inputValue(), 'details');
    await dialog(page).locator('button:text-is("Save")').click();
    let s = await waitState(host, (st) => st.viewPresets.length === 1);
    assert.deepEqual(s.viewPresets[0], { id: 'vp-1', name: 'details', viewMode: 'details', sortBy: 'size', sortDir: 'desc', groupBy: 'kind', columns: ['attrs'] });

    await page.click('button:text-is("Save current as preset")');
    await dialog(page).locator('input').fill('Details');
    await dialog(page).locator('button:text-is("Save")').click();
    await page.waitForSelector('.set-error');
    assert.equal(await errorNote(page), 'Operation failed (preset name exists: Details)');
    assert.equal(await dialog(page).count(), 1);
    await page.screenshot({ path: artifact('settings-view-duplicate-en.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog[open]', { state: 'detached' });
    assert.equal(await dialog(page).count(), 0);

    await page.click('.preset-row button:text-is("Edit")');
    await dialog(page).locator('input').fill('  Wide  ');
    await dialog(page).locator('button:text-is("Save")').click();
    s = await waitState(host, (st) => st.viewPresets[0]?.name === 'Wide');

    // Applying brings the preset's settings back into the preferences.
    await page.click('.seg .seg-btn:text-is("None")');
    await waitState(host, (st) => st.prefs.groupBy === 'none');
    await page.click('.preset-row button:text-is("Apply")');
    await waitState(host, (st) => st.prefs.groupBy === 'kind' && JSON.stringify(st.prefs.columns) === '["attrs"]');
    assert.equal(await page.textContent('.seg .seg-btn.on'), 'Kind');
    await page.screenshot({ path: artifact('settings-view-en.png') });

    // In Chinese, the same refusal.
    await section(page, 'General');
    await page.click('.seg[aria-label="Language"] .seg-btn:text-is("中文")');
    await section(page, '视图');
    await page.click('button:text-is("保存当前为预设")');
    await dialog(page).locator('input').fill('wide');
    await dialog(page).locator('button:text-is("保存")').click();
    await page.waitForSelector('.set-error');
    assert.equal(await errorNote(page), '操作失败 (preset name exists: wide)');
    await dialog(page).locator('button:text-is("取消")').click();

    await page.click('.preset-row button:text-is("删除")');
    await waitState(host, (st) => st.viewPresets.length === 0);
    await page.waitForSelector('.set-note:text-is("暂无预设：把当前视图设置保存为预设，一键应用到任意目录")');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('quick launch: detection, switches, custom launchers and their refusals on disk', async () => {
  const { page, errors, close } = await openSettings({ prefs: { lang: 'en' } });
  try {
    await section(page, 'Quick Launch');
    const row = (name) => page.locator(`.ql-row:has(.ql-name:text-is("${name}"))`);
    assert.equal(await row('Windows Terminal').locator('.ql-missing').count(), 0);
    assert.equal(await row('Windows Terminal').locator('[role="switch"]').isDisabled(), false);
    assert.equal(await row('Notepad').locator('.ql-missing').textContent(), 'Not detected');
    assert.equal(await row('Notepad').locator('[role="switch"]').isDisabled(), true);
    assert.equal(await page.textContent('.ql-row ~ .set-note'), 'No custom launchers yet — click Add Launcher');

    await row('Windows Terminal').locator('[role="switch"]').click();
    await waitState(host, (s) => s.quickLaunch.disabled.includes('builtin-wt'));
    await page.waitForSelector('.ql-row:has-text("Windows Terminal") [role="switch"]:text-is("OFF")');

    // The page's own checks, then the store's.
    await page.click('button:text-is("Add Launcher")');
    await dialog(page).locator('button:text-is("Save")').click();
    assert.equal(await errorNote(page), 'Name is required');
    await dialog(page).locator('.ql-f-name').fill('Editor');
    await dialog(page).locator('.ql-f-program').fill('/usr/bin/vi');
    await dialog(page).locator('.ql-f-args').fill('  -n  \n\n{path');
    await dialog(page).locator('button:text-is("Save")').click();
    await page.waitForSelector(".set-error:text-is(\"Operation failed (unbalanced '{' in args)\")");
    await page.screenshot({ path: artifact('settings-ql-refused-en.png') });
    await dialog(page).locator('.ql-f-args').fill('  -n  \n\n{path}');
    await dialog(page).locator('.seg-btn:text-is("Files")').click();
    await dialog(page).locator('button:text-is("Save")').click();
    let s = await waitState(host, (st) => st.quickLaunch.custom.length === 1);
    const entry = s.quickLaunch.custom[0];
    assert.match(entry.id, /^c-[0-9a-z]+$/);
    assert.deepEqual({ ...entry, id: 'x' }, { id: 'x', name: 'Editor', program: '/usr/bin/vi', args: ['-n', '{path}'], scope: 'file' });
    await row('Editor').waitFor();
    assert.equal(await page.locator('.set-error').count(), 0);

    // Switched off, then deleted: its id leaves the disabled list too.
    await row('Editor').locator('[role="switch"]').click();
    await waitState(host, (st) => st.quickLaunch.disabled.includes(entry.id));
    await row('Editor').locator('button:text-is("Edit")').click();
    assert.equal(await dialog(page).locator('.ql-f-args').inputValue(), '-n\n{path}');
    await dialog(page).locator('.ql-f-name').fill('Vi');
    await dialog(page).locator('button:text-is("Save")').click();
    await waitState(host, (st) => st.quickLaunch.custom[0]?.name === 'Vi');
    await page.screenshot({ path: artifact('settings-ql-en.png') });
    await row('Vi').locator('button:text-is("Delete")').click();
    assert.equal(await dialog(page).locator('.dlg-title').textContent(), 'Delete launcher "Vi"?');
    await page.screenshot({ path: artifact('settings-ql-delete-en.png') });
    await dialog(page).locator('button:text-is("Delete")').click();
    s = await waitState(host, (st) => st.quickLaunch.custom.length === 0);
    assert.deepEqual(s.quickLaunch.disabled, ['builtin-wt']);
    await row('Vi').waitFor({ state: 'detached' });

    // A refusal in Chinese.
    await section(page, 'General');
    await page.click('.seg[aria-label="Language"] .seg-btn:text-is("中文")');
    await section(page, '快捷启动');
    await page.click('button:text-is("添加启动项")');
    await dialog(page).locator('.ql-f-name').fill('X');
    await dialog(page).locator('button:text-is("保存")').click();
    assert.equal(await errorNote(page), '程序路径必填');
    await dialog(page).locator('.ql-f-program').fill('/bin/x');
    await dialog(page).locator('.ql-f-args').fill('{dir');
    await dialog(page).locator('button:text-is("保存")').click();
    await page.waitForSelector(".set-error:text-is(\"操作失败 (unbalanced '{' in args)\")");
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('colour rules: add, edit, reorder and delete on disk; the store refuses an empty extension in both languages', async () => {
  const { page, errors, close } = await openSettings({ prefs: { lang: 'en' } });
  try {
    await section(page, 'Coloring');
    await page.waitForSelector('.color-empty');
    const add = async (kind, value, color) => {
      await page.click('button:text-is("Add Rule")');
      await dialog(page).locator(`.seg-btn:text-is("${kind}")`).click();
      if (value !== null) await dialog(page).locator('.color-f-value').fill(value);
      await dialog(page).locator(`.color-palette [aria-label="${color}"]`).click();
      await dialog(page).locator('button:text-is("Save")').click();
    };
    await add('Extension', ' . ', 'red');
    await page.waitForSelector('.set-error:text-is("Operation failed (ext rule requires a value)")');
    assert.equal(await dialog(page).count(), 1);
    await dialog(page).locator('.color-f-value').fill('  .LOG ');
    await dialog(page).locator('button:text-is("Save")').click();
    await waitState(host, (s) => s.colorRules.length === 1);
    await add('Path contains', 'build', 'teal');
    await add('Hidden attribute', null, 'purple');
    let s = await waitState(host, (st) => st.colorRules.length === 3);
    assert.deepEqual(s.colorRules.map((r) => [r.kind, r.value, r.color]), [['ext', '.LOG', 'red'], ['path', 'build', 'teal'], ['hidden', '', 'purple']]);
    assert.ok(s.colorRules.every((r) => /^cr-[0-9a-z]+$/.test(r.id)));
    await page.waitForFunction(() => document.querySelectorAll('.color-item').length === 3);
    await page.screenshot({ path: artifact('settings-color-en.png') });

    // The last rule moves up; the first cannot.
    assert.equal(await page.locator('.color-item').first().locator('button[title="Move up"]').isDisabled(), true);
    await page.locator('.color-item').last().locator('button[title="Move up"]').click();
    s = await waitState(host, (st) => st.colorRules[1]?.kind === 'hidden');
    await page.waitForSelector('.color-item:last-child .color-kind:text-is("Path contains")');
    // The path rule, now last, becomes a hidden one: its value goes.
    await page.locator('.color-item').last().locator('button:text-is("Edit")').click();
    assert.equal(await dialog(page).locator('.dlg-title').textContent(), 'Edit Rule');
    await dialog(page).locator('.seg-btn:text-is("Read-only attribute")').click();
    await dialog(page).locator('button:text-is("Save")').click();
    s = await waitState(host, (st) => st.colorRules[2]?.kind === 'readonly');
    assert.equal(s.colorRules[2].value, '');

    await page.locator('.color-item').first().locator('button:text-is("Delete")').click();
    assert.equal(await dialog(page).locator('.dlg-title').textContent(), 'Delete — Extension (.LOG)?');
    await page.screenshot({ path: artifact('settings-color-delete-en.png') });
    await dialog(page).locator('button:text-is("OK")').click();
    s = await waitState(host, (st) => st.colorRules.length === 2);
    assert.deepEqual(s.colorRules.map((r) => r.kind), ['hidden', 'readonly']);

    await section(page, 'General');
    await page.click('.seg[aria-label="Language"] .seg-btn:text-is("中文")');
    await section(page, '着色');
    await page.click('button:text-is("添加规则")');
    await dialog(page).locator('button:text-is("保存")').click();
    await page.waitForSelector('.set-error:text-is("操作失败 (ext rule requires a value)")');
    await page.screenshot({ path: artifact('settings-color-refused-zh.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('shortcuts: recording, the page\'s conflict note and the store\'s refusal in both languages, reset', async () => {
  const { page, errors, close } = await openSettings({ prefs: { lang: 'en' }, shortcuts: { paste: 'Ctrl+Shift+V', bogus: 'F9' } });
  try {
    await section(page, 'Shortcuts');
    const binding = (label) => page.locator(`.kbd-btn[aria-label="${label}"]`);
    assert.deepEqual(await page.locator('.kbd-btn').allTextContents(), ['F2', 'F5', 'Backspace', 'Ctrl+C', 'Ctrl+X', 'Ctrl+Shift+V', 'Ctrl+A']);
    assert.equal(await page.locator('button:text-is("Reset to default")').count(), 1);

    // A lone Shift leaves recording on; the combination after it is stored.
    await binding('Rename').click();
    await page.keyboard.down('Shift');
    await page.keyboard.up('Shift');
    assert.equal(await binding('Rename').textContent(), 'Press new combo…');
    await page.screenshot({ path: artifact('settings-shortcuts-recording-en.png') });
    await page.keyboard.press('Control+Shift+KeyN');
    let s = await waitState(host, (st) => st.shortcuts.rename === 'Ctrl+Shift+N');
    await page.waitForSelector('.kbd-btn[aria-label="Rename"]:text-is("Ctrl+Shift+N")');

    // The page refuses a combination in use and sends nothing.
    await binding('Cut').click();
    await page.keyboard.press('Control+KeyC');
    await page.waitForSelector('.set-error:text-is(\'Ctrl+C is already used by "Copy"\')');
    await page.screenshot({ path: artifact('settings-shortcuts-conflict-en.png') });
    // The store refuses a key it does not take.
    await binding('Go up').click();
    await page.keyboard.press('ArrowUp');
    await page.waitForSelector('.set-error:text-is("Operation failed (bad key: ArrowUp)")');
    assert.equal(await binding('Go up').textContent(), 'Backspace');

    await page.locator('.sc-row:has-text("Paste") button:text-is("Reset to default")').click();
    s = await waitState(host, (st) => !('paste' in st.shortcuts));
    assert.deepEqual(s.shortcuts, { bogus: 'F9', rename: 'Ctrl+Shift+N' });
    // The note goes when the reply reaches the page, which may be after the file is written.
    await page.waitForSelector('.set-error', { state: 'detached' });

    await section(page, 'General');
    await page.click('.seg[aria-label="Language"] .seg-btn:text-is("中文")');
    await section(page, '快捷键');
    await binding('剪切').click();
    await page.keyboard.press('Control+KeyV');
    await page.waitForSelector('.set-error:text-is("Ctrl+V 已被「粘贴」占用")');
    await binding('向上').click();
    await page.keyboard.press('ArrowLeft');
    await page.waitForSelector('.set-error:text-is("操作失败 (bad key: ArrowLeft)")');
    await page.screenshot({ path: artifact('settings-shortcuts-zh.png') });
    assert.deepEqual(readState(host).shortcuts, { bogus: 'F9', rename: 'Ctrl+Shift+N' });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// Last: a release once found stays offered for the host's lifetime.
test('about: the version, a check that is up to date, one that fails and one that finds a release', async () => {
  const { page, errors, close } = await openSettings({ prefs: { lang: 'en' } });
  try {
    await section(page, 'About');
    assert.equal(await page.textContent('.version-text'), '0.1.0');
    assert.deepEqual(await page.locator('.link-row').allTextContents(), ['Terms of Service', 'Privacy Policy', 'Contact Us', 'Report an Issue']);
    // Every row of the card but the last before the licence has its divider.
    const dividers = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.set-card > .set-row')].map((r) => [r.textContent.trim(), getComputedStyle(r).borderBottomWidth]),
      );
    const want = (rows) => rows.map((r, i) => [r, i === rows.length - 1 ? '0px' : '1px']);
    const links = ['Terms of Service', 'Privacy Policy', 'Contact Us', 'Report an Issue'];
    assert.deepEqual(await dividers(), want(['Version0.1.0Check for updates', ...links]));
    const check = async (text) => {
      await page.click('.about-version button');
      await page.waitForSelector(`.set-row .set-note:text-is("${text}")`);
    };
    feed.publish('0.1.0');
    await check('You are up to date');
    assert.deepEqual(await dividers(), want(['Version0.1.0Check for updates', 'You are up to date', ...links]));
    feed.withdraw();
    await check('Update failed ()');
    await page.screenshot({ path: artifact('settings-about-en.png') });
    // The links go to the shell, which cannot open them here: nothing shows.
    await page.click('.link-row:has-text("Contact Us")');
    assert.equal(await page.locator('.set-error').count(), 0);
    feed.publish('0.2.0');
    try {
      await check('Update available: 0.2.0');
    } finally {
      feed.withdraw();
    }
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
