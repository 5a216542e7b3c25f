// The tray-menu page in headless Chromium against the real back end: its
// items, texts and colours in both languages and schemes, the window it
// sizes, and the actions its clicks and Escape run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, hostFetch, openPage, artifact, pollUntil } from './lib/testhost.mjs';

let host;
before(async () => {
  host = await startHost();
});
after(async () => {
  await host?.stop();
});

const TRAY = '/tray-menu.html?window=tray-menu';

async function windowState(label, patch) {
  const init = patch ? { method: 'POST', body: JSON.stringify({ window: label, ...patch }) } : {};
  const res = await hostFetch(host, `/__tw/window-state?window=${label}`, init);
  return res.json();
}

// The tray window as a test opens it: shown, 300 px high, its bottom at 800.
async function openTray(options) {
  await windowState('tray-menu', { visible: true, focused: true, width: 292, height: 300, x: 1000, y: 500, scale: 1 });
  const tray = await openPage(host, TRAY, options);
  await tray.page.waitForSelector('#menu.show');
  await tray.page.waitForSelector('#ver:text("0.1.0")');
  // The menu scales in: its box has its full size once the transition ends.
  await tray.page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  return tray;
}

const look = (page) =>
  page.evaluate(() => {
    const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      light: document.documentElement.classList.contains('light'),
      lang: document.documentElement.dataset.lang,
      items: [...document.querySelectorAll('#items .item')].map((e) => [e.dataset.action, e.className, e.getAttribute('role'), e.textContent]),
      menuBg: css('#menu', 'backgroundColor'),
      quitColor: css('.item.danger .label', 'color'),
      itemColor: css('.item:not(.danger) .label', 'color'),
      height: document.querySelector('#menu').getBoundingClientRect().height,
      width: document.querySelector('#menu').getBoundingClientRect().width,
    };
  });

test('English on a dark system: the items, the danger colour and the window fitted to the menu', async () => {
  const { page, errors, close } = await openTray({ locale: 'en-GB', colorScheme: 'dark' });
  try {
    const l = await look(page);
    assert.equal(l.light, false);
    assert.equal(l.lang, 'en');
    assert.deepEqual(l.items, [
      ['settings', 'item', 'menuitem', 'Preferences…'],
      ['check-updates', 'item', 'menuitem', 'Check for Updates'],
      ['quit', 'item danger', 'menuitem', 'Quit'],
    ]);
    assert.equal(l.menuBg, 'rgb(23, 30, 39)');
    assert.equal(l.quitColor, 'rgb(249, 107, 105)');
    assert.equal(l.itemColor, 'rgb(232, 237, 244)');
    assert.equal(l.width, 292);
    // The window takes the menu's height; its bottom edge stays at 800.
    const w = await windowState('tray-menu');
    assert.equal(w.width, 292);
    assert.equal(w.height, Math.ceil(l.height));
    assert.equal(w.y, 800 - w.height);
    await page.locator('#menu').screenshot({ path: artifact('tray-en-dark.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('Chinese on a light system, whatever the stored theme', async () => {
  const prefs = { sortBy: null, sortDir: null, showHidden: null, theme: 'dark', lang: 'en', viewMode: null, keymap: null, groupBy: null, columns: null };
  await hostFetch(host, '/__tw/invoke', { method: 'POST', body: JSON.stringify({ cmd: 'state_prefs_cmd', args: prefs }) });
  const { page, errors, close } = await openTray({ locale: 'zh-TW', colorScheme: 'light' });
  try {
    const l = await look(page);
    assert.equal(l.light, true);
    assert.equal(l.lang, 'zh');
    assert.deepEqual(l.items.map((i) => i[3]), ['首选项…', '检查更新', '退出']);
    assert.equal(l.menuBg, 'rgb(255, 255, 255)');
    assert.equal(l.quitColor, 'rgb(181, 39, 44)');
    await page.locator('#menu').screenshot({ path: artifact('tray-zh-light.png') });
    // The system turning dark turns the menu dark at once.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => !document.documentElement.classList.contains('light'));
    await page.locator('#menu').screenshot({ path: artifact('tray-zh-dark.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('German falls back to English', async () => {
  const { page, close } = await openTray({ locale: 'de-DE', colorScheme: 'light' });
  try {
    assert.deepEqual((await look(page)).items.map((i) => i[3]), ['Preferences…', 'Check for Updates', 'Quit']);
  } finally {
    await close();
  }
});

test('Escape hides the tray window and runs nothing else', async () => {
  await windowState('main', { visible: false, focused: false, minimized: true });
  const { page, close } = await openTray();
  try {
    await page.keyboard.press('Escape');
    await waitFor(async () => (await windowState('tray-menu')).visible === false);
    const main = await windowState('main');
    assert.equal(main.visible, false, 'the main window was not shown');
    assert.equal(main.minimized, true);
  } finally {
    await close();
  }
});

test('a click on Preferences hides the tray and brings the main window forward', async () => {
  await windowState('main', { visible: false, focused: false, minimized: true });
  const { page, close } = await openTray();
  try {
    await page.click('.item[data-action="settings"] .label');
    await waitFor(async () => (await windowState('main')).visible === true);
    const main = await windowState('main');
    assert.equal(main.minimized, false);
    assert.equal(main.focused, true);
    assert.equal((await windowState('tray-menu')).visible, false);
  } finally {
    await close();
  }
});

test('a refresh replays the fade-in and fits the window again', async () => {
  const { page, close } = await openTray();
  try {
    await windowState('tray-menu', { height: 500, y: 300 });
    const replayed = page.evaluate(
      () =>
        new Promise((resolve) => {
          const menu = document.getElementById('menu');
          const seen = [];
          new MutationObserver(() => {
            seen.push(menu.classList.contains('show'));
            if (seen.length >= 2) resolve(seen);
          }).observe(menu, { attributes: true, attributeFilter: ['class'] });
          window.__trayMenuRefresh();
        }),
    );
    assert.deepEqual(await replayed, [false, true]);
    await waitFor(async () => (await windowState('tray-menu')).height !== 500);
    const w = await windowState('tray-menu');
    assert.equal(w.y, 800 - w.height);
  } finally {
    await close();
  }
});

function waitFor(check, ms = 60000) {
  return pollUntil(check, Boolean, () => 'condition not reached in time', { ms, every: 25 });
}
