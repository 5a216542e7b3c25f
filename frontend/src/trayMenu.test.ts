import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import page from '../tray-menu.html?raw';
import { installFakeTransport, type FakeTransport } from './test/fakeTransport';

const ITEMS = [
  { action: 'settings', i18nKey: 'tray.settings', danger: false },
  { action: 'check-updates', i18nKey: 'tray.checkUpdates', danger: false },
  { action: 'quit', i18nKey: 'tray.quit', danger: true },
];

let fake: FakeTransport;
let replies: Record<string, () => Promise<unknown>>;
let schemeHandlers: Array<() => void>;
let dark: boolean;

function system(lang: string, isDark: boolean) {
  dark = isDark;
  vi.stubGlobal('navigator', { ...navigator, language: lang });
}

// Conditions, not times: a busy machine may take long over each step, and a
// cap far above the usual is only there to end a test that hangs.
const until = (check: () => void) => vi.waitFor(check, { timeout: 15000, interval: 10 });
const shown = () => until(() => expect(document.getElementById('menu')!.classList.contains('show')).toBe(true));

/** Loads the page and waits for its first refresh to end: the window sized, the fade-in replayed. */
async function load() {
  vi.resetModules();
  document.body.innerHTML = /<body>([\s\S]*)<\/body>/.exec(page)![1].replace(/<script[\s\S]*?<\/script>/g, '');
  await import('./trayMenu');
  await until(() => expect(fake.argsOf('resize_tray_menu').length).toBeGreaterThan(0));
  await shown();
}

const labels = () =>
  [...document.querySelectorAll('#items .item')].map((e) => [
    e.className,
    e.getAttribute('role'),
    (e as HTMLElement).dataset.action,
    e.querySelector('.label')!.textContent,
  ]);
const refresh = () => (window as unknown as { __trayMenuRefresh: () => Promise<void> }).__trayMenuRefresh();

beforeEach(() => {
  schemeHandlers = [];
  system('en-US', true);
  vi.stubGlobal('matchMedia', (q: string) => ({
    matches: q.includes('dark') && dark,
    addEventListener: (_: string, h: () => void) => schemeHandlers.push(h),
    removeEventListener() {},
  }));
  replies = {
    tray_menu_items: async () => ITEMS,
    update_version: async () => '0.1.0',
    resize_tray_menu: async () => null,
    tray_menu_action: async () => null,
  };
  fake = installFakeTransport((cmd) => (replies[cmd] ?? (async () => null))());
});

afterEach(() => {
  fake.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.documentElement.className = '';
});

describe('the tray page', () => {
  it('lists the items it is sent with their texts, the version, and sizes its window', async () => {
    await load();
    expect(labels()).toEqual([
      ['item', 'menuitem', 'settings', 'Preferences…'],
      ['item', 'menuitem', 'check-updates', 'Check for Updates'],
      ['item danger', 'menuitem', 'quit', 'Quit'],
    ]);
    expect(document.getElementById('ver')!.textContent).toBe('0.1.0');
    expect(document.getElementById('menu')!.classList.contains('show')).toBe(true);
    const [resize] = fake.argsOf('resize_tray_menu');
    expect(resize.width).toBe(292);
    expect(typeof resize.height).toBe('number');
    expect(fake.calls.map((c) => c.cmd)).toEqual(['tray_menu_items', 'update_version', 'resize_tray_menu']);
  });

  it.each([
    ['zh-TW', true, 'zh', false, '退出'],
    ['zh', false, 'zh', true, '退出'],
    ['en-GB', false, 'en', true, 'Quit'],
    ['de', true, 'en', false, 'Quit'],
  ])('system language %s, dark %s: language %s, light class %s', async (lang, isDark, want, light, quit) => {
    system(lang, isDark);
    await load();
    expect(document.documentElement.dataset.lang).toBe(want);
    expect(document.documentElement.classList.contains('light')).toBe(light);
    expect(labels()[2][3]).toBe(quit);
  });

  it('follows a change of the system scheme at once', async () => {
    await load();
    expect(document.documentElement.classList.contains('light')).toBe(false);
    dark = false;
    for (const h of schemeHandlers) h();
    expect(document.documentElement.classList.contains('light')).toBe(true);
  });

  it('without items or version it shows the header alone and still sizes the window', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    replies.tray_menu_items = async () => Promise.reject('bridge down');
    replies.update_version = async () => Promise.reject('bridge down');
    replies.resize_tray_menu = async () => Promise.reject('window not found');
    await load();
    expect(labels()).toEqual([]);
    expect(document.getElementById('ver')!.textContent).toBe('');
    expect(log).toHaveBeenCalledWith('tray_menu_items invoke failed', 'bridge down');
    expect(fake.argsOf('resize_tray_menu')).toHaveLength(1);
  });

  it('a click runs the item it lands in; Escape hides the window', async () => {
    await load();
    (document.querySelector('[data-action="quit"] .label') as HTMLElement).click();
    (document.querySelector('.logo') as HTMLElement).click();
    expect(fake.argsOf('tray_menu_action')).toEqual([{ action: 'quit' }]);
    // (Every page loaded in this file listens on the one test document.)
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(fake.argsOf('tray_menu_action')).toHaveLength(1);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    const after = fake.argsOf('tray_menu_action').slice(1);
    expect(after.length).toBeGreaterThan(0);
    expect(after.every((a) => a.action === 'hide')).toBe(true);
  });

  it('a refresh reads items and version again and replays the fade-in', async () => {
    await load();
    replies.tray_menu_items = async () => ITEMS.slice(2);
    replies.update_version = async () => '0.2.0';
    const done = refresh();
    await done;
    expect(document.getElementById('menu')!.classList.contains('show')).toBe(false);
    await shown();
    expect(labels()).toEqual([['item danger', 'menuitem', 'quit', 'Quit']]);
    expect(document.getElementById('ver')!.textContent).toBe('0.2.0');
  });

  it('texts from outside are shown as text; an unknown key shows as itself', async () => {
    replies.tray_menu_items = async () => [{ action: '<x>', i18nKey: '<img src=x onerror=alert(1)>', danger: false }];
    replies.update_version = async () => '<b>1</b>';
    await load();
    expect(labels()).toEqual([['item', 'menuitem', '<x>', '<img src=x onerror=alert(1)>']]);
    expect(document.querySelector('#menu img, #menu b')).toBeNull();
    expect(document.getElementById('ver')!.textContent).toBe('<b>1</b>');
  });
});
