// The page as the shell hosts it: opened from the side bar's entry, the
// preference road through the shell, the state replaced by the panels' replies.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { AppShell } from './AppShell';
import type { SidebarProps } from './slots';
import { setLang } from '../i18n/i18n';
import { useShellStore } from '../stores/shell';
import { installDialogPolyfill } from '../test/dialog';
import type { FakeTransport } from '../test/fakeTransport';
import { pendingReplies, type Pending } from '../test/pending';
import { settle, type Rendered } from '../test/render';
import { SettingsPage } from '../features/settings';
import { $, $$, BASE_STATE, button, click, fakeBackend, mount, stateWith, texts } from '../test/settings';

beforeAll(installDialogPolyfill);

function Sidebar(_: SidebarProps) {
  const shell = useShellStore();
  return (
    <button type="button" className="open-settings" onClick={() => shell.setMode('settings')}>
      settings
    </button>
  );
}

const HOME = '/home/u';
let fake: FakeTransport;
let held: Pending;
let view: Rendered | undefined;
const launchers = [{ id: 'x', name: 'X', program: 'x', args: [], scope: 'both', builtin: true, available: true, enabled: true }];

beforeEach(() => {
  const stored = stateWith({ prefs: { ...BASE_STATE.prefs, lang: 'en', theme: 'dark' } });
  held = pendingReplies(['state_prefs_cmd'], async (cmd) => {
    switch (cmd) {
      case 'state_get_cmd':
        return stored;
      case 'list_drives_cmd':
        return [{ letter: HOME, root: HOME, label: null, kind: 'home', freeBytes: 0, totalBytes: 0 }];
      case 'list_dir_cmd':
        return { path: HOME, entries: [], truncated: false, total: 0, readMs: 1 };
      case 'quick_launch_detect_cmd':
        return launchers;
      case 'update_version':
        return '0.1.0';
      case 'update_state':
        return { phase: 'idle', version: null, currentVersion: '0.1.0', percent: 0, error: null, notes: null };
      case 'color_add_cmd':
        return stateWith({ colorRules: [{ id: 'cr-1', kind: 'hidden', value: '', color: 'blue' }] });
      default:
        return stored;
    }
  });
  fake = fakeBackend();
  fake.answer = held.answer;
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  fake.uninstall();
  setLang('en');
  document.documentElement.classList.remove('light');
});

const root = () => view!.container;
const note = () => $(root(), '.status-note').textContent ?? '';

async function openSettings() {
  view = await mount(<AppShell services={{ loadPinyin: async () => (ch: string) => [ch] }} slots={{ Sidebar, SettingsPage }} />);
  await settle(6);
  await click($(root(), '.open-settings'));
  expect($$(root(), '.settings')).toHaveLength(1);
  expect($$(root(), '.pane')).toHaveLength(0);
  expect($$(root(), '.statusbar')).toHaveLength(1);
}

describe('the preferences page in the shell', () => {
  it('a choice sends all nine keys, unchanged ones null, and takes effect before the reply', async () => {
    await openSettings();
    expect(document.documentElement.classList.contains('light')).toBe(false);
    await click(button(root(), 'Dark'));
    await click(button(root(), '中文'));
    expect(document.documentElement.getAttribute('data-lang')).toBe('zh');
    expect(texts(root(), '.set-nav-item.active')).toEqual(['通用']);
    await click(button(root(), '浅色'));
    expect(document.documentElement.classList.contains('light')).toBe(true);
    const keys = ['sortBy', 'sortDir', 'showHidden', 'theme', 'lang', 'viewMode', 'keymap', 'groupBy', 'columns'];
    const nulls = Object.fromEntries(keys.map((k) => [k, null]));
    expect(held.calls.map((c) => c.args)).toEqual([
      { ...nulls, theme: 'dark' },
      { ...nulls, lang: 'zh' },
      { ...nulls, theme: 'light' },
    ]);
    for (const c of held.calls) expect(Object.keys(c.args)).toEqual(keys);
  });

  it('a failed change keeps the new language and shows the generic failure in it', async () => {
    await openSettings();
    await click(button(root(), '中文'));
    held.of('state_prefs_cmd')[0].reject('No such file or directory');
    await settle();
    expect(note()).toBe('操作失败');
    expect(texts(root(), '.set-nav-item.active')).toEqual(['通用']);
    await click($(root(), '.set-back'));
    expect($$(root(), '.settings')).toHaveLength(0);
    expect(note()).toBe('操作失败');
  });

  it('a panel reply replaces the state the page is given; going back and again starts on General', async () => {
    await openSettings();
    await click(button(root(), 'Coloring'));
    expect(texts(root(), '.color-empty .set-note')).toEqual(['No rules yet — click Add Rule']);
    await click(button(root(), 'Add Rule'));
    await click(button($(root(), 'dialog[open]'), 'Hidden attribute'));
    const detections = fake.calls.filter((c) => c.cmd === 'quick_launch_detect_cmd').length;
    await click(button($(root(), 'dialog[open]'), 'Save'));
    expect(texts(root(), '.color-kind')).toEqual(['Hidden attribute']);
    // Every whole-state reply has the shell detect the launchers again.
    expect(fake.calls.filter((c) => c.cmd === 'quick_launch_detect_cmd').length).toBe(detections + 1);
    await click($(root(), '.set-back'));
    await click($(root(), '.open-settings'));
    expect(texts(root(), '.set-nav-item.active')).toEqual(['General']);
    await click(button(root(), 'Quick Launch'));
    expect(texts(root(), '.ql-name')).toEqual(['X']);
  });
});
