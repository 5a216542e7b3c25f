// The update dialog of the real page against the real updater, fed by a
// minisign-signed release feed on loopback: an offer, Later, the same offer
// again, a newer one, a download watched by the poll, a failed download,
// the install button, and the texts in both languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startHost, invoke, openPage, artifact, tempRoot } from './lib/testhost.mjs';
import { startFeed } from './lib/update_feed.mjs';
import { panesReady, settled } from './lib/shell.mjs';

let feed;
let host;
before(async () => {
  feed = await startFeed(join(tempRoot(), 'feed'));
  host = await startHost({ args: ['--update-endpoint', feed.endpoint, '--update-pubkey', feed.pubkey] });
});
after(async () => {
  await host?.stop();
  await feed?.stop();
});

// Offers a release: publishes it, has the updater check, and takes the
// manifest away again so the updater's own scheduled check finds nothing.
async function offer(version, options) {
  feed.publish(version, options);
  try {
    const r = await invoke(host, 'update_check_now');
    assert.equal(r.value.status, 'available', JSON.stringify(r));
  } finally {
    feed.withdraw();
  }
}

async function setPrefs(patch) {
  const args = { sortBy: null, sortDir: null, showHidden: null, theme: null, lang: null, viewMode: null, keymap: null, groupBy: null, columns: null, ...patch };
  assert.equal((await invoke(host, 'state_prefs_cmd', args)).ok, true);
}

const dialogOpen = (page) => page.evaluate(() => document.querySelector('dialog.up-dlg')?.open === true);
const text = (page, sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
const dialogButton = (page, label) => page.locator('dialog.dlg[open] .dlg-actions button', { hasText: label });

async function shot(page, name) {
  await page.screenshot({ path: artifact(name) });
}

test('offer, Later, the same offer, a newer one, download, failure and install', async () => {
  await setPrefs({ theme: 'dark', lang: 'en' });
  const { page, errors, close } = await openPage(host, '/', { viewport: { width: 960, height: 640 } });
  try {
    await panesReady(page, 2);
    await page.evaluate(() => window.__twEventsReady);
    assert.equal(await dialogOpen(page), false);
    assert.equal(await page.locator('.status-btn').count(), 0);

    // An offer opens the dialog; its notes are text, not markup.
    await offer('0.2.0', { notes: 'Faster listings\n<img src=x onerror="window.__hacked=1">' });
    await page.waitForSelector('dialog.dlg[open]');
    assert.equal(await text(page, '.dlg-title'), 'Update available: 0.2.0');
    assert.equal(await text(page, '.up-notes'), 'Faster listings\n<img src=x onerror="window.__hacked=1">');
    assert.equal(await page.locator('.up-notes img').count(), 0);
    await shot(page, 'update-offer-en-dark.png');

    // Escape, pressed again and again, does not close it.
    for (let i = 0; i < 3; i++) await page.keyboard.press('Escape');
    await settled(page);
    assert.equal(await dialogOpen(page), true);
    // Nor does a click on the backdrop.
    await page.mouse.click(5, 5);
    assert.equal(await dialogOpen(page), true);

    // Later leaves the status button with the offer's text.
    await dialogButton(page, 'Later').click();
    await page.waitForSelector('dialog.dlg:not([open])', { state: 'attached' });
    await page.waitForSelector('.status-btn:has-text("Update available: 0.2.0")');
    assert.equal(await page.getAttribute('.status-btn', 'title'), 'Check for updates');

    // The same version offered again stays in the status bar ...
    await offer('0.2.0');
    await settled(page);
    assert.equal(await dialogOpen(page), false);
    // ... until the status button is clicked.
    await page.click('.status-btn');
    await page.waitForSelector('dialog.dlg[open]');
    await page.locator('dialog.dlg[open] .dlg-head button').click();
    await page.waitForSelector('.status-btn');

    // A newer version opens the dialog by itself.
    await offer('0.3.0', { notes: 'Folder sync' });
    await page.waitForSelector('dialog.dlg[open] .dlg-title:text("Update available: 0.3.0")');

    // The download: the poll shows the half that has arrived.
    feed.hold('0.3.0');
    await dialogButton(page, 'Update Now').click();
    await page.waitForSelector('.dlg-title:text("Downloading update… 50%")', { timeout: 90000 });
    const bar = await page.evaluate(() => {
      const b = document.querySelector('.up-progress');
      return [b.getAttribute('role'), b.getAttribute('aria-valuenow'), document.querySelector('.up-progress-fill').style.width];
    });
    assert.equal(bar[0], 'progressbar');
    assert.equal(bar[1], '50');
    assert.match(bar[2], /^(49\.\d+|50)%$/);
    await shot(page, 'update-downloading-en-dark.png');
    feed.release('0.3.0');
    await page.waitForSelector('.dlg-title:text("Update ready")');
    await page.waitForSelector('dialog.dlg[open] button:text("Install and Restart")');
    await shot(page, 'update-ready-en-dark.png');

    // The test host installs into its data folder and does not restart,
    // so a second installation finds nothing left to install: its failure
    // is shown in the status bar.
    const installed = page.waitForResponse((r) => r.url().endsWith('/__tw/invoke') && r.request().postData()?.includes('"update_install"'));
    await dialogButton(page, 'Install and Restart').click();
    await installed;
    await settled(page);
    assert.equal(await page.locator('.status-note').count(), 0);
    await dialogButton(page, 'Install and Restart').click();
    await page.waitForSelector('.status-note:text("no downloaded update to install")');

    // A download that fails its signature check closes the dialog and
    // leaves the failure in the status bar.
    await offer('0.4.0', { badSignature: true });
    await page.waitForSelector('dialog.dlg[open] .dlg-title:text("Update available: 0.4.0")');
    await dialogButton(page, 'Update Now').click();
    await page.waitForSelector('.status-btn:has-text("Update failed (")');
    assert.equal(await dialogOpen(page), false);
    const failure = await text(page, '.status-btn');
    assert.match(failure, /^ Update failed \(.+\)$/);
    await shot(page, 'update-failed-en-dark.png');

    assert.equal(await page.evaluate(() => window.__hacked), undefined);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the dialog in Chinese and the light theme, shown again after a reload', async () => {
  await setPrefs({ theme: 'light', lang: 'zh' });
  await offer('0.5.0', { notes: '更快的列表\n修复了若干问题' });
  const { page, errors, close } = await openPage(host, '/', { locale: 'zh-CN', colorScheme: 'dark', viewport: { width: 960, height: 640 } });
  try {
    // A fresh page knows nothing of earlier dismissals: the offer opens it.
    await page.waitForSelector('dialog.dlg[open]');
    assert.equal(await text(page, '.dlg-title'), '发现新版本 0.5.0');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), true);
    assert.deepEqual(
      await page.locator('dialog.dlg[open] .dlg-actions button').allTextContents(),
      ['稍后', '立即更新'],
    );
    const bg = await page.evaluate(() => getComputedStyle(document.querySelector('dialog.up-dlg')).backgroundColor);
    assert.equal(bg, 'rgb(255, 255, 255)');
    await shot(page, 'update-offer-zh-light.png');
    await page.locator('dialog.dlg[open] .dlg-actions button', { hasText: '稍后' }).click();
    await page.waitForSelector('.status-btn:has-text("发现新版本 0.5.0")');
    assert.equal(await page.getAttribute('.status-btn', 'title'), '检查更新');
    await shot(page, 'update-later-zh-light.png');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
