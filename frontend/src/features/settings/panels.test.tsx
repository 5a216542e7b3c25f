import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { AppState, ColorRule, QlItem, ViewPreset } from '../../api/types';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill, pressEscape } from '../../test/dialog';
import type { FakeTransport } from '../../test/fakeTransport';
import { settle, type Rendered } from '../../test/render';
import {
  $,
  $$,
  BASE_STATE,
  button,
  click,
  cmdError,
  fakeBackend,
  mount,
  openDialog,
  stateWith,
  texts,
  typeInto,
} from '../../test/settings';
import { ColorRulesPanel } from './ColorRulesPanel';
import { QuickLaunchPanel } from './QuickLaunchPanel';
import { ShortcutsPanel } from './ShortcutsPanel';
import { toggleColumn, ViewSettingsPanel, type ViewSettingsPanelProps } from './ViewSettingsPanel';

beforeAll(installDialogPolyfill);

let fake: FakeTransport;
let view: Rendered | undefined;
beforeEach(() => {
  fake = fakeBackend();
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  fake.uninstall();
  setLang('en');
  vi.useRealTimers();
});
const root = () => view!.container;
const error = () => $$(root(), '.set-error').map((e) => e.textContent);

describe('view settings', () => {
  const presets: ViewPreset[] = [
    { id: 'vp-1', name: 'Photos', viewMode: 'icons', sortBy: 'mtime', sortDir: 'desc', groupBy: 'date', columns: ['size'] },
    { id: 'vp-2', name: 'Plain', viewMode: 'details', sortBy: 'name', sortDir: 'asc', groupBy: '', columns: ['type'] },
  ];
  function props(patch: Partial<ViewSettingsPanelProps> = {}): ViewSettingsPanelProps {
    return {
      groupBy: 'kind',
      columns: ['size', 'mtime', 'type'],
      sortBy: 'size',
      sortDir: 'desc',
      viewMode: 'columns',
      presets,
      onPrefs: vi.fn(),
      onState: vi.fn(),
      ...patch,
    };
  }
  const switches = () => $$(root(), '.view-cols [role="switch"]');

  it.each([
    [[], 'size', ['mtime', 'type']],
    [['type'], 'type', null],
    [['size', 'type'], 'created', ['size', 'type', 'created']],
    [['attrs', 'size'], 'attrs', ['size']],
  ])('toggleColumn(%j, %s) is %j', (cols, col, want) => {
    expect(toggleColumn(cols, col)).toEqual(want);
  });

  it('grouping and column switches change the preferences; the last column cannot go', async () => {
    const p = props({ groupBy: '', columns: [] });
    view = await mount(<ViewSettingsPanel {...p} />);
    expect(texts(root(), '.seg .seg-btn')).toEqual(['None', 'Kind', 'Date', 'Extension']);
    expect(texts(root(), '.seg .seg-btn.on')).toEqual(['None']);
    expect(texts(root(), '.view-cols .seg-btn')).toEqual(['Size', 'Modified', 'Created', 'Type', 'Ext', 'Attrs']);
    expect(switches().filter((s) => s.getAttribute('aria-checked') === 'true')).toEqual([]);
    await click(button(root(), 'Size'));
    await click(button(root(), 'Date'));
    expect(vi.mocked(p.onPrefs).mock.calls.map((c) => c[0])).toEqual([{ columns: ['mtime', 'type'] }, { groupBy: 'date' }]);

    const only = props({ columns: ['type'] });
    view.rerender(<ViewSettingsPanel {...only} />);
    expect(texts(root(), '.view-cols .seg-btn.on')).toEqual(['Type']);
    await click(button(root(), 'Type'));
    expect(only.onPrefs).not.toHaveBeenCalled();
    expect(fake.calls).toEqual([]);
  });

  it('each preset row: its name, the grouping badge, apply, rename and delete at the first click', async () => {
    const p = props();
    view = await mount(<ViewSettingsPanel {...p} />);
    const rows = $$(root(), '.preset-row');
    expect(rows.map((r) => $(r, '.preset-name').textContent)).toEqual(['Photos', 'Plain']);
    expect(rows.map((r) => $(r, '.ql-badge').textContent)).toEqual(['Date', 'None']);
    await click(button(rows[0], 'Apply'));
    expect(p.onPrefs).toHaveBeenCalledWith({ viewMode: 'icons', sortBy: 'mtime', sortDir: 'desc', groupBy: 'date', columns: ['size'] });
    await click(button(rows[1], 'Delete'));
    expect(fake.calls).toEqual([{ cmd: 'preset_remove_cmd', args: { id: 'vp-2' } }]);
    expect(p.onState).toHaveBeenCalledWith(BASE_STATE);
    view.rerender(<ViewSettingsPanel {...p} presets={[]} />);
    expect(texts(root(), '.set-note')).toContain('No presets yet — save current view settings to reuse them anywhere');
  });

  it('saving: the name starts as the view mode, is trimmed, and the preset carries the preferences', async () => {
    const p = props({ groupBy: '', columns: [] });
    view = await mount(<ViewSettingsPanel {...p} />);
    await click(button(root(), 'Save current as preset'));
    const dlg = openDialog(root());
    expect($(dlg, '.dlg-title').textContent).toBe('Save current as preset');
    expect($(dlg, '.dlg-field span').textContent).toBe('Preset name');
    const input = $(dlg, 'input.text-input') as HTMLInputElement;
    expect(input.value).toBe('columns');
    expect(document.activeElement).toBe(input);
    await typeInto(input, '  Wide  ');
    await click(button(dlg, 'Save'));
    expect(fake.calls).toEqual([
      {
        cmd: 'preset_add_cmd',
        args: {
          name: 'Wide',
          preset: { viewMode: 'columns', sortBy: 'size', sortDir: 'desc', groupBy: 'none', columns: ['size', 'mtime', 'type'] },
        },
      },
    ]);
    expect(p.onState).toHaveBeenCalledTimes(1);
    expect($$(root(), 'dialog[open]')).toHaveLength(0);
  });

  it('a refused save keeps the dialog with its input and shows the message under it; Cancel keeps the note', async () => {
    fake.answer = cmdError('duplicate', 'preset name exists: Photos');
    const p = props();
    view = await mount(<ViewSettingsPanel {...p} />);
    await click(button(root(), 'Save current as preset'));
    await typeInto($(openDialog(root()), 'input'), 'photos');
    await click(button(openDialog(root()), 'Save'));
    expect(error()).toEqual(['Operation failed (preset name exists: Photos)']);
    expect(($(openDialog(root()), 'input') as HTMLInputElement).value).toBe('photos');
    expect(p.onState).not.toHaveBeenCalled();
    await click(button(openDialog(root()), 'Cancel'));
    expect($$(root(), 'dialog[open]')).toHaveLength(0);
    expect(error()).toHaveLength(1);
    // Opening the save dialog again clears it; the rename dialog keeps it.
    await click(button($$(root(), '.preset-row')[0], 'Edit'));
    expect(error()).toHaveLength(1);
    pressEscape($(openDialog(root()), 'input'));
    await settle();
    expect($$(root(), 'dialog[open]')).toHaveLength(0);
    await click(button(root(), 'Save current as preset'));
    expect(error()).toEqual([]);
  });

  it('renaming sends the name as typed; an unknown preset shows the not-found text', async () => {
    fake.answer = cmdError('notFound', 'preset not found: vp-1');
    view = await mount(<ViewSettingsPanel {...props()} />);
    await click(button($$(root(), '.preset-row')[0], 'Edit'));
    const dlg = openDialog(root());
    expect($(dlg, '.dlg-title').textContent).toBe('Rename preset');
    expect(($(dlg, 'input') as HTMLInputElement).value).toBe('Photos');
    await typeInto($(dlg, 'input'), ' Pics ');
    await click(button(dlg, 'Save'));
    expect(fake.calls).toEqual([{ cmd: 'preset_rename_cmd', args: { id: 'vp-1', name: ' Pics ' } }]);
    expect(error()).toEqual(['Path not found — it may have been moved or deleted']);
    expect($$(root(), 'dialog[open]')).toHaveLength(1);
  });
});

describe('quick launch', () => {
  const items: QlItem[] = [
    {
      id: 'vscode',
      name: 'VS Code',
      program: '/usr/bin/code',
      args: ['{path}'],
      scope: 'both',
      builtin: true,
      available: true,
      enabled: true,
    },
    { id: 'wt', name: 'Terminal', program: 'wt.exe', args: [], scope: 'dir', builtin: true, available: false, enabled: true },
    {
      id: 'c-1',
      name: 'Mine',
      program: '/opt/mine',
      args: ['-n', '{path}'],
      scope: 'weird',
      builtin: false,
      available: true,
      enabled: false,
    },
  ];
  let reload: Mock<() => void>;
  let onState: Mock<(s: AppState) => void>;
  async function show(list = items) {
    reload = vi.fn();
    onState = vi.fn();
    view = await mount(<QuickLaunchPanel items={list} reload={reload} onState={onState} />);
  }
  const rows = () => $$(root(), '.ql-row');
  const field = (cls: string) => $(openDialog(root()), cls) as HTMLInputElement;

  it('built-in rows with their badges and switches, custom rows with edit and delete', async () => {
    await show();
    expect(rows().map((r) => $(r, '.set-label').textContent)).toEqual(['VS CodeBuilt-in', 'TerminalBuilt-inNot detected', 'MineCustom']);
    const sw = rows().map((r) => $(r, '[role="switch"]') as HTMLButtonElement);
    expect(sw.map((s) => [s.textContent, s.getAttribute('aria-checked'), s.disabled])).toEqual([
      ['ON', 'true', false],
      ['ON', 'true', true],
      ['OFF', 'false', false],
    ]);
    expect($(rows()[2], '.ql-badge').title).toBe('/opt/mine');
    expect(texts(root(), '.set-note')).toEqual([]);
    await click(sw[2]);
    await click(sw[0]);
    expect(fake.calls.map((c) => c.args)).toEqual([
      { id: 'c-1', enabled: true },
      { id: 'vscode', enabled: false },
    ]);
    expect(onState).toHaveBeenCalledTimes(2);
    expect(reload).toHaveBeenCalledTimes(2);
    view!.unmount();
    await show(items.slice(0, 2));
    expect(texts(root(), '.set-note')).toEqual(['No custom launchers yet — click Add Launcher']);
  });

  it('a new launcher: required fields first, then the trimmed entry with one argument a line', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_700_000_000_000);
    await show();
    await click(button(root(), 'Add Launcher'));
    expect($(openDialog(root()), '.dlg-title').textContent).toBe('Add Launcher');
    expect(texts(openDialog(root()), '.seg .seg-btn.on')).toEqual(['Both']);
    expect(field('.ql-f-program').placeholder).toBe('Full path, e.g. C:\\tools\\wt.exe');
    expect(($(openDialog(root()), '.ql-f-args') as HTMLTextAreaElement).rows).toBe(4);
    await click(button(openDialog(root()), 'Save'));
    expect(error()).toEqual(['Name is required']);
    await typeInto(field('.ql-f-name'), '  Edit it ');
    await typeInto(field('.ql-f-program'), '   ');
    await click(button(openDialog(root()), 'Save'));
    expect(error()).toEqual(['Program path is required']);
    expect(fake.calls).toEqual([]);
    await typeInto(field('.ql-f-program'), ' /usr/bin/vi ');
    await typeInto(field('.ql-f-args'), '  -n  \n\n{path}\n');
    await click(button(openDialog(root()), 'Files'));
    await click(button(openDialog(root()), 'Save'));
    expect(fake.calls).toEqual([
      {
        cmd: 'quick_launch_add_cmd',
        args: {
          entry: {
            id: `c-${(1_700_000_000_000).toString(36)}`,
            name: 'Edit it',
            program: '/usr/bin/vi',
            args: ['-n', '{path}'],
            scope: 'file',
          },
        },
      },
    ]);
    expect($$(root(), 'dialog[open]')).toHaveLength(0);
    expect(error()).toEqual([]);
    expect(onState).toHaveBeenCalledTimes(1);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('editing: arguments a line each, an unknown scope shown and saved as both; refusals keep the form', async () => {
    await show();
    fake.answer = cmdError('invalidEntry', "unbalanced '{' in args");
    await click(button(rows()[2], 'Edit'));
    expect($(openDialog(root()), '.dlg-title').textContent).toBe('Edit Launcher');
    expect(field('.ql-f-args').value).toBe('-n\n{path}');
    expect(texts(openDialog(root()), '.seg .seg-btn.on')).toEqual(['Both']);
    await click(button(openDialog(root()), 'Save'));
    expect(error()).toEqual(["Operation failed (unbalanced '{' in args)"]);
    fake.answer = cmdError('notFound', 'quick launch id not found: c-1');
    await click(button(openDialog(root()), 'Save'));
    // Only the latest failure shows.
    expect(error()).toEqual(['Path not found — it may have been moved or deleted']);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['quick_launch_update_cmd', 'quick_launch_update_cmd']);
    expect(fake.calls[0].args).toEqual({
      id: 'c-1',
      entry: { id: 'c-1', name: 'Mine', program: '/opt/mine', args: ['-n', '{path}'], scope: 'both' },
    });
    expect($$(root(), 'dialog[open]')).toHaveLength(1);
    expect(onState).not.toHaveBeenCalled();
  });

  it('deleting asks first; a failure keeps the confirmation open', async () => {
    await show();
    await click(button(rows()[2], 'Delete'));
    const dlg = openDialog(root());
    expect($(dlg, '.dlg-title').textContent).toBe('Delete launcher "Mine"?');
    expect(texts(dlg, '.dlg-actions button')).toEqual(['Cancel', 'Delete']);
    await click(button(dlg, 'Cancel'));
    expect(fake.calls).toEqual([]);
    fake.answer = cmdError('io', 'Operation failed');
    await click(button(rows()[2], 'Delete'));
    await click(button(openDialog(root()), 'Delete'));
    expect(error()).toEqual(['Operation failed']);
    expect($$(root(), 'dialog[open]')).toHaveLength(1);
    fake.answer = async () => BASE_STATE;
    await click(button(openDialog(root()), 'Delete'));
    expect(fake.argsOf('quick_launch_remove_cmd')).toEqual([{ id: 'c-1' }, { id: 'c-1' }]);
    expect($$(root(), 'dialog[open]')).toHaveLength(0);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('colour rules', () => {
  const rules: ColorRule[] = [
    { id: 'cr-a', kind: 'ext', value: 'log', color: 'red' },
    { id: 'cr-b', kind: 'path', value: '/build', color: 'teal' },
    { id: 'cr-c', kind: 'hidden', value: '', color: 'mauve' },
  ];
  let onState: Mock<(s: AppState) => void>;
  async function show(list = rules) {
    onState = vi.fn();
    view = await mount(<ColorRulesPanel rules={list} onState={onState} />);
  }
  const items = () => $$(root(), '.color-item');
  const arrows = (i: number) => $$(items()[i], '.btn-icon').map((b) => (b as HTMLButtonElement).disabled);

  it('the list: swatch, kind, value pill, arrows that never leave the list', async () => {
    await show();
    expect(items().map((r) => $(r, '.color-swatch').className)).toEqual([
      'color-swatch c-red',
      'color-swatch c-teal',
      'color-swatch c-mauve',
    ]);
    expect(texts(root(), '.color-kind')).toEqual(['Extension', 'Path contains', 'Hidden attribute']);
    expect(texts(root(), '.color-value')).toEqual(['log', '/build']);
    expect([arrows(0), arrows(1), arrows(2)]).toEqual([
      [true, false],
      [false, false],
      [false, true],
    ]);
    expect($$(items()[0], '.btn-icon').map((b) => [b.title, b.getAttribute('aria-label')])).toEqual([
      ['Move up', 'Move up'],
      ['Move down', 'Move down'],
    ]);
    await click($$(items()[1], '.btn-icon')[0]);
    await click($$(items()[1], '.btn-icon')[1]);
    expect(fake.calls).toEqual([
      { cmd: 'color_move_cmd', args: { id: 'cr-b', up: true } },
      { cmd: 'color_move_cmd', args: { id: 'cr-b', up: false } },
    ]);
    expect(onState).toHaveBeenCalledTimes(2);
    view!.unmount();
    await show(rules.slice(0, 1));
    expect(arrows(0)).toEqual([true, true]);
    view!.unmount();
    await show([]);
    expect(texts(root(), '.color-empty .set-note')).toEqual(['No rules yet — click Add Rule']);
    expect(texts(root(), '.color-empty button')).toEqual(['Add Rule']);
  });

  it('a new rule: extension and blue to start, the value trimmed, the palette by name', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_700_000_000_123);
    await show();
    await click(button($(root(), '.color-foot'), 'Add Rule'));
    const dlg = openDialog(root());
    expect($(dlg, '.dlg-title').textContent).toBe('Add Rule');
    expect(texts(dlg, '.seg .seg-btn')).toEqual(['Extension', 'Hidden attribute', 'Read-only attribute', 'Path contains']);
    expect(texts(dlg, '.seg .seg-btn.on')).toEqual(['Extension']);
    const palette = $$(dlg, '.color-palette [role="radio"]');
    expect(palette.map((b) => b.getAttribute('aria-label'))).toEqual(['red', 'orange', 'amber', 'green', 'blue', 'purple', 'teal', 'pink']);
    expect(palette.filter((b) => b.classList.contains('on')).map((b) => b.getAttribute('aria-label'))).toEqual(['blue']);
    expect(($(dlg, '.color-f-value') as HTMLInputElement).placeholder).toBe('e.g. log (no dot, case-insensitive)');
    await typeInto($(dlg, '.color-f-value'), '  .LOG ');
    await click(palette[7]);
    await click(button(dlg, 'Save'));
    expect(fake.calls).toEqual([
      { cmd: 'color_add_cmd', args: { rule: { id: `cr-${(1_700_000_000_123).toString(36)}`, kind: 'ext', value: '.LOG', color: 'pink' } } },
    ]);
    expect($$(root(), 'dialog[open]')).toHaveLength(0);
  });

  it('editing a path rule into a hidden one drops the value; a refusal keeps the form and shows the message', async () => {
    await show();
    fake.answer = cmdError('invalidEntry', 'ext rule requires a value');
    await click(button(items()[1], 'Edit'));
    const dlg = openDialog(root());
    expect($(dlg, '.dlg-title').textContent).toBe('Edit Rule');
    expect(($(dlg, '.color-f-value') as HTMLInputElement).placeholder).toBe('e.g. D:\\build (substring of path)');
    await click(button(dlg, 'Extension'));
    await typeInto($(dlg, '.color-f-value'), '...');
    await click(button(dlg, 'Save'));
    expect(error()).toEqual(['Operation failed (ext rule requires a value)']);
    expect($$(root(), 'dialog[open]')).toHaveLength(1);
    // Changing the kind keeps the typed value until it is saved.
    await click(button(dlg, 'Hidden attribute'));
    expect($$(dlg, '.color-f-value')).toHaveLength(0);
    await click(button(dlg, 'Path contains'));
    expect(($(dlg, '.color-f-value') as HTMLInputElement).value).toBe('...');
    fake.answer = async () => BASE_STATE;
    await click(button(dlg, 'Hidden attribute'));
    await click(button(dlg, 'Save'));
    expect(fake.calls.map((c) => c.args)).toEqual([
      { id: 'cr-b', rule: { id: 'cr-b', kind: 'ext', value: '...', color: 'teal' } },
      { id: 'cr-b', rule: { id: 'cr-b', kind: 'hidden', value: '', color: 'teal' } },
    ]);
    expect(error()).toEqual([]);
    expect(onState).toHaveBeenCalledTimes(1);
  });

  it('deleting asks with the kind and value in the heading; a failure keeps the confirmation', async () => {
    await show();
    await click(button(items()[2], 'Delete'));
    expect($(openDialog(root()), '.dlg-title').textContent).toBe('Delete — Hidden attribute?');
    await click(button(openDialog(root()), 'Cancel'));
    await click(button(items()[0], 'Delete'));
    expect($(openDialog(root()), '.dlg-title').textContent).toBe('Delete — Extension (log)?');
    expect(texts(openDialog(root()), '.dlg-actions button')).toEqual(['Cancel', 'OK']);
    fake.answer = cmdError('io', 'disk full');
    await click(button(openDialog(root()), 'OK'));
    expect(error()).toEqual(['Operation failed']);
    expect($$(root(), 'dialog[open]')).toHaveLength(1);
    fake.answer = async () => stateWith({ colorRules: rules.slice(1) });
    await click(button(openDialog(root()), 'OK'));
    expect(fake.argsOf('color_remove_cmd')).toEqual([{ id: 'cr-a' }, { id: 'cr-a' }]);
    expect($$(root(), 'dialog[open]')).toHaveLength(0);
    expect(onState).toHaveBeenCalledWith(stateWith({ colorRules: rules.slice(1) }));
  });
});

describe('shortcuts', () => {
  let onState: Mock<(s: AppState) => void>;
  async function show(overrides: Record<string, string> = {}) {
    onState = vi.fn();
    view = await mount(<ShortcutsPanel overrides={overrides} onState={onState} />);
  }
  const binding = (label: string) => $(root(), `.kbd-btn[aria-label="${label}"]`);
  const shown = () => texts(root(), '.kbd-btn');
  function press(key: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) {
    const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
    act(() => {
      document.body.dispatchEvent(e);
    });
    return e;
  }

  it('rows show the effective bindings; a stored override of another name changes nothing', async () => {
    await show({ cut: 'Ctrl+Shift+X', bogus: 'F9' });
    expect(texts(root(), '.sc-row .set-label')).toEqual(['Rename', 'Refresh', 'Go up', 'Copy', 'Cut', 'Paste', 'Select all']);
    expect(shown()).toEqual(['F2', 'F5', 'Backspace', 'Ctrl+C', 'Ctrl+Shift+X', 'Ctrl+V', 'Ctrl+A']);
    expect($$(root(), '.sc-row').map((r) => texts(r, '.btn'))).toEqual([[], [], [], [], ['Reset to default'], [], []]);
    expect(texts(root(), '.set-note')).toEqual([
      'Click a binding then press the new combo; Esc cancels. Letters/digits require a modifier (e.g. Ctrl).',
      'In TC keymap, F5/F6 stay fixed for cross-pane copy/move and ignore customization.',
    ]);
  });

  it('recording takes every key before the page, skips what makes no combination and stores the first that does', async () => {
    await show();
    const later = vi.fn();
    window.addEventListener('keydown', later);
    try {
      await click(binding('Rename'));
      expect(binding('Rename').className).toBe('kbd-btn recording');
      expect(binding('Rename').textContent).toBe('Press new combo…');
      for (const [key, mods] of [
        ['Shift', { shiftKey: true }],
        ['a', {}],
        [' ', { ctrlKey: true }],
      ] as const) {
        expect(press(key, mods).defaultPrevented).toBe(true);
      }
      expect(binding('Rename').textContent).toBe('Press new combo…');
      press('N', { ctrlKey: true, shiftKey: true });
      await settle();
      expect(later).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', later);
    }
    expect(fake.calls).toEqual([{ cmd: 'shortcuts_set_cmd', args: { action: 'rename', combo: 'Ctrl+Shift+N' } }]);
    expect(onState).toHaveBeenCalledWith(BASE_STATE);
    expect(binding('Rename').className).toBe('kbd-btn');
    // No longer recording: keys reach the page again.
    expect(press('F7').defaultPrevented).toBe(false);
  });

  it('its own default is stored as an override; reset sends none', async () => {
    await show();
    await click(binding('Rename'));
    press('F2');
    await settle();
    view!.rerender(<ShortcutsPanel overrides={{ rename: 'F2' }} onState={onState} />);
    await click(button(root(), 'Reset to default'));
    expect(fake.calls.map((c) => c.args)).toEqual([
      { action: 'rename', combo: 'F2' },
      { action: 'rename', combo: null },
    ]);
  });

  it('a combination in use is refused by the page, naming the action in the current language', async () => {
    await show({ paste: 'Ctrl+Shift+V' });
    await click(binding('Cut'));
    press('c', { ctrlKey: true });
    await settle();
    expect(error()).toEqual(['Ctrl+C is already used by "Copy"']);
    expect(binding('Cut').textContent).toBe('Ctrl+X');
    // The default of an overridden action is free; the override is not.
    await click(binding('Cut'));
    expect(error()).toEqual([]);
    press('V', { ctrlKey: true, shiftKey: true });
    await settle();
    expect(error()).toEqual(['Ctrl+Shift+V is already used by "Paste"']);
    setLang('zh');
    view!.rerender(<ShortcutsPanel overrides={{ paste: 'Ctrl+Shift+V' }} onState={onState} />);
    await click(binding('剪切'));
    press('a', { ctrlKey: true });
    await settle();
    expect(error()).toEqual(['Ctrl+A 已被「全选」占用']);
    expect(fake.calls).toEqual([]);
  });

  it('Escape ends recording with the old binding; clicking the recorded one again stops it; another takes over', async () => {
    await show();
    await click(binding('Refresh'));
    press('Shift', { shiftKey: true });
    expect(binding('Refresh').textContent).toBe('Press new combo…');
    press('Escape');
    await settle();
    expect(binding('Refresh').textContent).toBe('F5');
    await click(binding('Refresh'));
    await click(binding('Refresh'));
    expect($$(root(), '.kbd-btn.recording')).toHaveLength(0);
    await click(binding('Refresh'));
    await click(binding('Go up'));
    expect(texts(root(), '.kbd-btn.recording')).toEqual(['Press new combo…']);
    expect(binding('Refresh').textContent).toBe('F5');
    expect(fake.calls).toEqual([]);
  });

  it('the store refusing a key shows its message and ends recording', async () => {
    fake.answer = cmdError('invalidEntry', 'bad key: ArrowUp');
    await show();
    await click(binding('Go up'));
    press('ArrowUp');
    await settle();
    expect(fake.calls).toEqual([{ cmd: 'shortcuts_set_cmd', args: { action: 'goUp', combo: 'ArrowUp' } }]);
    expect(error()).toEqual(['Operation failed (bad key: ArrowUp)']);
    expect(binding('Go up').textContent).toBe('Backspace');
    expect(onState).not.toHaveBeenCalled();
  });

  it('the listener goes with the panel', async () => {
    await show();
    await click(binding('Copy'));
    view!.unmount();
    view = undefined;
    expect(press('F9').defaultPrevented).toBe(false);
    expect(fake.calls).toEqual([]);
  });
});
