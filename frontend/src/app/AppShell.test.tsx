import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppState, Listing } from '../api/types';
import { setLang } from '../i18n/i18n';
import { installDialogPolyfill } from '../test/dialog';
import { installFakeTransport, type Answer, type FakeTransport } from '../test/fakeTransport';
import { render, settle, type Rendered } from '../test/render';
import { BASE_STATE } from '../test/settings';
import { useShellStore, type ShellStore } from '../stores/shell';
import { AppShell } from './AppShell';
import type { BatchRenameDialogProps, ShellSlots, SidebarProps, SyncDialogProps, TemplateDialogProps } from './slots';

beforeAll(installDialogPolyfill);

const HOME = '/home/u';
const prefs: AppState['prefs'] = { ...BASE_STATE.prefs, theme: 'light' };
const stateWith = (patch: Partial<AppState> = {}): AppState => ({ ...BASE_STATE, prefs, ...patch });
const listing = (path: string): Listing => ({
  path,
  entries: [{ name: 'f.txt', path: `${path}/f.txt`, isDir: false, isHidden: false, readonly: false, createdMs: 0, size: 3, mtimeMs: 0 }],
  truncated: false,
  total: 1,
  readMs: 2,
});
const launchers = [
  { id: 'a', name: 'On', program: 'a', args: [], scope: 'both', builtin: true, available: true, enabled: true },
  { id: 'b', name: 'Missing', program: 'b', args: [], scope: 'both', builtin: true, available: false, enabled: true },
  { id: 'c', name: 'Off', program: 'c', args: [], scope: 'dir', builtin: false, available: true, enabled: false },
];

let fake: FakeTransport;
let view: Rendered | undefined;
let stored: AppState | null;
let replies: Record<string, Answer>;

function answer(): Answer {
  return async (cmd, args) => {
    if (replies[cmd]) return replies[cmd](cmd, args);
    switch (cmd) {
      case 'state_get_cmd':
        if (!stored) throw 'no state';
        return stored;
      case 'list_drives_cmd':
        return [{ letter: HOME, root: HOME, label: null, kind: 'home', freeBytes: 0, totalBytes: 0 }];
      case 'list_dir_cmd':
        return listing(String(args.path));
      case 'remote_list_cmd':
        return listing(String(args.uri));
      case 'quick_launch_detect_cmd':
        return launchers;
      case 'update_version':
        return '0.1.0';
      case 'update_state':
        return { phase: 'idle', version: null, currentVersion: '0.1.0', percent: 0, error: null, notes: null };
      case 'state_prefs_cmd':
      case 'folder_view_set_cmd':
      case 'fav_add_cmd':
        return stored;
      default:
        return null;
    }
  };
}

async function mount(slots?: ShellSlots) {
  view = render(<AppShell services={{ loadPinyin: async () => (ch: string) => [ch] }} slots={slots} />);
  await settle(6);
}
const $ = (sel: string) => view!.container.querySelector(sel);
const count = (cmd: string) => fake.argsOf(cmd).length;
const note = () => $('.status-note')?.textContent ?? '';

beforeEach(() => {
  stored = stateWith();
  replies = {};
  fake = installFakeTransport(answer());
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  fake.uninstall();
  vi.restoreAllMocks();
  setLang('en');
  document.documentElement.classList.remove('light', 'maximized');
});

describe('start-up', () => {
  it('applies the stored preferences, restores the panes, then watches and saves once', async () => {
    stored = stateWith({ prefs: { ...prefs, lang: 'zh' }, workspace: { layout: 'three', panes: [{ path: '/a' }, { path: '/b' }] } });
    await mount();
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect($('.layout-label')?.textContent).toBe('三窗格');
    expect([...view!.container.querySelectorAll('.pane-foot')].map((f) => f.textContent)).toEqual(['/a', '/b', '/a']);
    expect(fake.argsOf('watch_sync_cmd')).toEqual([{ dirs: ['/a', '/b', '/a'] }]);
    expect(fake.argsOf('ws_save_cmd')).toEqual([{ layout: 'three', panes: ['/a', '/b', '/a'] }]);
    expect(count('update_version')).toBe(1);
    expect(count('quick_launch_detect_cmd')).toBe(1);
  });

  it('without a stored state keeps the dark theme and English, and starts in the home drive', async () => {
    stored = null;
    await mount();
    expect(document.documentElement.classList.contains('light')).toBe(false);
    expect($('.layout-label')?.textContent).toBe('Two panes');
    expect(fake.argsOf('ws_save_cmd')).toEqual([{ layout: 'two', panes: [HOME, HOME] }]);
  });

  it('when every pane shows a remote folder only the workspace is saved', async () => {
    stored = stateWith({ workspace: { layout: 'two', panes: [{ path: 'sftp://srv/a' }, { path: 'ftp://h/' }] } });
    await mount();
    expect(count('watch_sync_cmd')).toBe(0);
    expect(fake.argsOf('ws_save_cmd')).toEqual([{ layout: 'two', panes: ['sftp://srv/a', 'ftp://h/'] }]);
  });
});

describe('preferences and views', () => {
  it('a preference applies at once; its reply replaces the state and detects the launchers again; a failure is the note', async () => {
    await mount();
    const hidden = () => $('.toolbar .tbtn[title="Show hidden items"]') as HTMLButtonElement;
    act(() => hidden().click());
    await settle();
    expect(hidden().classList.contains('on')).toBe(true);
    expect(fake.argsOf('state_prefs_cmd')[0]).toMatchObject({ showHidden: true, theme: null, columns: null });
    expect(count('quick_launch_detect_cmd')).toBe(2);
    // The panes reload with hidden entries.
    expect(
      fake
        .argsOf('list_dir_cmd')
        .slice(-2)
        .map((a) => a.showHidden),
    ).toEqual([true, true]);

    replies.state_prefs_cmd = async () => {
      throw 'preferences could not be written';
    };
    act(() => hidden().click());
    await settle();
    expect(note()).toBe('Operation failed');
    expect(hidden().classList.contains('on')).toBe(false);
  });

  it('the view-mode button in a folder shown as icons switches it to columns, then details', async () => {
    stored = stateWith({
      workspace: { layout: 'one', panes: [{ path: '/a' }] },
      folderViews: { '/a': { viewMode: 'icons', sortBy: null, sortDir: null, groupBy: null } },
    });
    await mount();
    const btn = () => $('.view-btn') as HTMLButtonElement;
    expect(btn().title).toBe('Icon view');
    replies.folder_view_set_cmd = async (_cmd, args) =>
      stateWith({
        ...stored!,
        folderViews: { '/a': { viewMode: (args.patch as { viewMode: string }).viewMode, sortBy: null, sortDir: null, groupBy: null } },
      });
    act(() => btn().click());
    await settle();
    expect(fake.argsOf('folder_view_set_cmd')[0]).toEqual({
      path: '/a',
      patch: { viewMode: 'columns', sortBy: null, sortDir: null, groupBy: null },
    });
    expect(btn().title).toBe('Columns view');
    act(() => btn().click());
    await settle();
    expect(fake.argsOf('folder_view_set_cmd')[1]).toMatchObject({ patch: { viewMode: 'details' } });
  });
});

describe('layouts', () => {
  it('grid to one keeps the first folder; one to three fills with the active folder', async () => {
    stored = stateWith({ workspace: { layout: 'grid', panes: ['/a', '/b', '/c', '/d'].map((path) => ({ path })) } });
    await mount();
    const pick = async (label: string) => {
      act(() => ($('.layout-btn') as HTMLButtonElement).click());
      const item = [...view!.container.querySelectorAll('.layout-menu .ctx-item')].find((b) => b.textContent?.startsWith(label));
      act(() => (item as HTMLButtonElement).click());
      await settle();
    };
    await pick('Single pane');
    expect(fake.argsOf('ws_save_cmd').at(-1)).toEqual({ layout: 'one', panes: ['/a'] });
    await pick('Three panes');
    expect(fake.argsOf('ws_save_cmd').at(-1)).toEqual({ layout: 'three', panes: ['/a', '/a', '/a'] });
    expect($('.layout-menu')).toBeNull();
  });
});

describe('context actions and hosted dialogs', () => {
  const emit = async (payload: unknown) => {
    act(() => fake.deliver('ctx-app-action', payload));
    await settle();
  };

  it('open-with failures and group additions become the note', async () => {
    replies.quick_launch_open_cmd = async () => {
      throw { code: 'disabled', message: 'launcher disabled' };
    };
    await mount();
    await emit({ action: 'openWith:a', path: '/x', paneId: 0 });
    expect(fake.argsOf('quick_launch_open_cmd')).toEqual([{ path: '/x', entryId: 'a' }]);
    expect(note()).toBe('This launcher is disabled');
    await emit({ action: 'groupAdd:sg-1', path: '/x', paneId: 0 });
    expect(fake.argsOf('side_group_item_add_cmd')).toEqual([{ id: 'sg-1', path: '/x' }]);
    expect(note()).toBe('Added to group');
  });

  it('a binary preview shows only its note', async () => {
    replies.preview_cmd = async () => ({ text: 'garbage', truncated: false, binary: true });
    await mount();
    await emit({ action: 'preview', path: '/a/x.bin', paneId: 0 });
    expect($('dialog.preview-dlg')?.hasAttribute('open')).toBe(true);
    expect($('dialog.preview-dlg .dlg-note')?.textContent).toBe('Binary file — text preview not available');
    expect($('dialog.preview-dlg .preview-pre')).toBeNull();
  });

  it('the sync dialog starts from the active and the other pane; its result refreshes the panes showing either folder', async () => {
    stored = stateWith({ workspace: { layout: 'two', panes: [{ path: '/l' }, { path: '/r' }] } });
    let got: SyncDialogProps | null = null;
    const SyncDialog = (p: SyncDialogProps) => {
      got = p;
      return <div className="sync-stub" />;
    };
    await mount({ SyncDialog });
    act(() => ($('.toolbar .tbtn[title="Folder Sync"]') as HTMLButtonElement).click());
    expect(got).toMatchObject({ initLeft: '/l', initRight: '/r' });
    // A report with failures leaves the dialog open on them.
    let before = count('list_dir_cmd');
    act(() => got!.onApplied({ done: 3, failed: 1 }, '/L', '/x'));
    await settle();
    expect(note()).toBe('Sync finished: 3 succeeded, 1 failed');
    expect($('.sync-stub')).not.toBeNull();
    expect(fake.argsOf('list_dir_cmd').slice(before)).toEqual([{ path: '/l', showHidden: false, sortBy: 'name', sortDir: 'asc' }]);
    before = count('list_dir_cmd');
    act(() => got!.onApplied({ done: 2, failed: 0 }, '/x', '/R'));
    await settle();
    expect(note()).toBe('Sync finished: 2 succeeded, 0 failed');
    expect($('.sync-stub')).toBeNull();
    expect(fake.argsOf('list_dir_cmd').slice(before)).toEqual([{ path: '/r', showHidden: false, sortBy: 'name', sortDir: 'asc' }]);
  });

  it('new from template opens its dialog on the folder and refreshes the pane it came from', async () => {
    stored = stateWith({ workspace: { layout: 'two', panes: [{ path: '/l' }, { path: '/r' }] } });
    let got: TemplateDialogProps | null = null;
    const TemplateDialog = (p: TemplateDialogProps) => {
      got = p;
      return null;
    };
    await mount({ TemplateDialog });
    await emit({ action: 'newFromTemplate', path: '/r', paneId: 1 });
    expect(got).toMatchObject({ dir: '/r' });
    const before = count('list_dir_cmd');
    act(() => got!.onCreated('/r/new.txt', 'new.txt'));
    await settle();
    expect(note()).toBe('Created new.txt');
    expect(
      fake
        .argsOf('list_dir_cmd')
        .slice(before)
        .map((a) => a.path),
    ).toEqual(['/r']);
  });
});

describe('the panes in the store', () => {
  // A side bar that hands the test the page's store.
  let store: ShellStore;
  function Sidebar(_: SidebarProps) {
    store = useShellStore();
    return null;
  }
  const pick = async (label: string) => {
    act(() => ($('.layout-btn') as HTMLButtonElement).click());
    const item = [...view!.container.querySelectorAll('.layout-menu .ctx-item')].find((b) => b.textContent?.startsWith(label));
    act(() => (item as HTMLButtonElement).click());
    await settle();
  };
  const paneEl = (id: number) => $(`section.pane[data-pane="${id}"]`) as HTMLElement;

  it('a slice lives while its pane is mounted: a layout without the pane or the preferences page drops it, and the pane comes back fresh', async () => {
    stored = stateWith({ workspace: { layout: 'two', panes: [{ path: '/l' }, { path: '/r' }] } });
    await mount({ Sidebar });
    expect(store.panes.ids()).toEqual([0, 1]);
    const dirty = async () => {
      const from = store.panes.cwd(1);
      act(() => store.panes.navigate(1, '/r/sub'));
      await settle();
      act(() => {
        store.panes.select(1, { paths: ['/r/sub/f.txt'], anchor: 0 });
        store.panes.setFilter(1, 'f');
      });
      expect(store.panes.slice(1)).toMatchObject({ history: { back: [from] }, filter: 'f', selection: { paths: ['/r/sub/f.txt'] } });
    };
    const fresh = (id: number, folder: string) => {
      expect(store.panes.slice(id)).toMatchObject({ history: { back: [], fwd: [] }, filter: '', selection: { paths: [] } });
      expect(store.panes.cwd(id)).toBe(folder);
      expect((paneEl(id).querySelector('[title="Back"]') as HTMLButtonElement).disabled).toBe(true);
      expect((paneEl(id).querySelector('.filter-input') as HTMLInputElement).value).toBe('');
    };

    await dirty();
    await pick('Single pane');
    expect(Object.keys(store.get().panes)).toEqual(['0']);
    await pick('Two panes');
    fresh(1, '/l');

    await dirty();
    act(() => store.setMode('settings'));
    await settle();
    expect(store.get().panes).toEqual({});
    act(() => store.setMode('browser'));
    await settle();
    expect(store.panes.ids()).toEqual([0, 1]);
    fresh(1, '/r/sub');
  });

  it('F2 on several entries opens the batch rename through the store; its result closes it, notes and reloads that pane', async () => {
    stored = stateWith({ workspace: { layout: 'two', panes: [{ path: '/l' }, { path: '/r' }] } });
    replies.list_dir_cmd = async (_cmd, args) => ({
      ...listing(String(args.path)),
      entries: ['a', 'b'].map((n) => ({ ...listing(String(args.path)).entries[0], name: n, path: `${args.path}/${n}` })),
    });
    let got: BatchRenameDialogProps | null = null;
    const BatchRenameDialog = (p: BatchRenameDialogProps) => {
      got = p;
      return <div className="batch-stub" />;
    };
    await mount({ Sidebar, BatchRenameDialog });
    act(() => store.panes.select(1, { paths: ['/r/b', '/r/a'], anchor: 1 }));
    act(() => void paneEl(1).dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', bubbles: true, cancelable: true })));
    expect($('.batch-stub')).not.toBeNull();
    expect(got).toMatchObject({
      dir: '/r',
      items: [
        { path: '/r/a', name: 'a', isDir: false },
        { path: '/r/b', name: 'b', isDir: false },
      ],
    });
    const before = count('list_dir_cmd');
    act(() => got!.onApplied({ done: 2, failed: 0, errors: [] }));
    await settle();
    expect(note()).toBe('Batch rename finished: 2 succeeded, 0 failed');
    expect($('.batch-stub')).toBeNull();
    expect(
      fake
        .argsOf('list_dir_cmd')
        .slice(before)
        .map((a) => a.path),
    ).toEqual(['/r']);
    // The reload is silent: the selection stays.
    expect(store.panes.slice(1).selection.paths).toEqual(['/r/b', '/r/a']);
  });
});

describe('the window', () => {
  it('asks whether it is maximised at start and after each resize', async () => {
    let maximized = false;
    const base = fake.answer;
    fake.uninstall();
    fake = installFakeTransport(base);
    const transport = (globalThis as { __TW_TRANSPORT__?: { window: (op: string) => Promise<unknown> } }).__TW_TRANSPORT__!;
    transport.window = async (op) => (op === 'isMaximized' ? maximized : null);
    await mount();
    expect(document.documentElement.classList.contains('maximized')).toBe(false);
    maximized = true;
    act(() => fake.deliver('tw:resized', null));
    await settle();
    expect(document.documentElement.classList.contains('maximized')).toBe(true);
    expect($('.vrk-winheader-btn[aria-label="Restore"]')).not.toBeNull();
  });
});
