import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppState, DriveInfo } from '../../api/types';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill, pressEscape } from '../../test/dialog';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { render, settle, type Rendered } from '../../test/render';
import { stateWith } from '../../test/settings';
import { shellFixture, type ShellFixture } from '../../test/shell';
import { connPlace, driveName, shelfFolder } from './places';
import { PATHS_TYPE, Sidebar, type SidebarProps } from './Sidebar';

beforeAll(installDialogPolyfill);

const drive = (patch: Partial<DriveInfo>): DriveInfo => ({
  letter: '',
  root: '',
  label: null,
  kind: 'fixed',
  freeBytes: 0,
  totalBytes: 0,
  ...patch,
});

describe('places', () => {
  it.each([
    [{ letter: '/home/u', root: '/home/u', kind: 'home' }, 'Home'],
    [{ letter: 'D:', root: 'D:\\', kind: 'fixed' }, 'Local Disk (D:)'],
    [{ letter: 'E:', root: 'E:\\', kind: 'removable', label: 'Stick' }, 'Stick (E:)'],
    [{ letter: 'net', root: '\\\\srv\\share', kind: 'network' }, 'Network location'],
  ])('names the drive %o "%s"', (d, name) => {
    expect(driveName(drive(d))).toBe(name);
  });

  it('opens a saved connection under the prefix of its own kind', () => {
    const c = (kind: unknown) => connPlace({ id: 'c1', name: 'box', kind, host: 'h', port: 2121, username: 'me' });
    expect(['sftp', 'ftp', 'webdav', undefined, 'gopher'].map((k) => c(k).place)).toEqual([
      'sftp://box/',
      'ftp://box/',
      'webdav://box/',
      'sftp://box/',
      'sftp://box/',
    ]);
    expect(c('ftp')).toMatchObject({ kind: 'ftp', title: 'me@h:2121' });
    expect(connPlace(null)).toMatchObject({ name: '', place: 'sftp:///', title: '@:22' });
  });

  it.each([
    ['C:\\Data\\a.txt', 'C:\\Data'],
    ['C:\\a.txt', 'C:'],
    ['\\x', null],
    ['plain', null],
    ['/home/u/a.txt', '/home/u'],
    ['/top.txt', '/'],
    ['/', null],
  ])('the folder of shelf item %s is %s', (path, folder) => {
    expect(shelfFolder(path)).toBe(folder);
  });
});

const HOME = '/home/u';
const shelfItem = (path: string) => ({ path, name: path.split('/').pop()!, isDir: false, addedAt: 1 });

let fake: FakeTransport;
let view: Rendered | undefined;
let props: SidebarProps;
let notes: string[];
let shell: ShellFixture;
let startState: AppState | null;
// The active pane as the store's pane actions reach it.
let pane: { cwd: string; refreshed: number };

// The state goes to the store the side bar reads, the rest are its props.
function mount({ state, ...patch }: Partial<SidebarProps> & { state?: AppState | null } = {}) {
  props = { ...props, ...patch };
  const next = state === undefined ? (view ? undefined : startState) : state;
  if (next) act(() => shell.store.replaceState(next));
  if (view) view.rerender(shell.wrap(<Sidebar {...props} />));
  else view = render(shell.wrap(<Sidebar {...props} />));
}
const $ = (sel: string) => view!.container.querySelector(sel) as HTMLElement | null;
const $$ = (sel: string) => [...view!.container.querySelectorAll(sel)] as HTMLElement[];
const texts = (sel: string) => $$(sel).map((e) => e.textContent);
const click = (el: Element | null) => act(() => (el as HTMLElement).click());

beforeEach(() => {
  shell = shellFixture();
  notes = shell.notes;
  startState = stateWith();
  pane = { cwd: HOME, refreshed: 0 };
  vi.spyOn(shell.store.panes, 'listFolder').mockImplementation((id) => (id === 0 ? pane.cwd : ''));
  vi.spyOn(shell.store.panes, 'refresh').mockImplementation((id) => void (id === 0 && pane.refreshed++));
  props = {
    drives: [drive({ letter: HOME, root: HOME, kind: 'home' })],
    activePath: HOME,
    onNavigate: vi.fn(),
    activePaneId: 0,
  };
  fake = installFakeTransport(async () => stateWith());
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  fake.uninstall();
  vi.restoreAllMocks();
  setLang('en');
});

function drop(target: HTMLElement, types: Record<string, string>) {
  const data = {
    types: Object.keys(types),
    getData: (t: string) => types[t] ?? '',
    dropEffect: 'none',
  };
  for (const type of ['dragover', 'drop']) {
    const e = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(e, 'dataTransfer', { value: data });
    act(() => void target.dispatchEvent(e));
    if (type === 'dragover') expect([e.defaultPrevented, data.dropEffect]).toEqual(PATHS_TYPE in types ? [true, 'copy'] : [false, 'none']);
  }
}

describe('the side bar', () => {
  it('draws the places in order and marks the current one; recent folders stop at twelve', () => {
    const recents = Array.from({ length: 30 }, (_, i) => ({ path: `/r${i}`, name: `r${i}`, visitedAt: 0 }));
    mount({
      activePath: 'c:\\data',
      drives: [drive({ letter: HOME, root: HOME, kind: 'home' }), drive({ letter: 'D:', root: 'D:\\', kind: 'fixed', freeBytes: 1536 })],
      state: stateWith({
        favorites: [
          { path: 'C:\\Data', name: 'Data', addedAt: 0 },
          { path: '/x', name: 'x', addedAt: 0 },
        ],
        remoteConns: [
          {
            id: 'c1',
            name: 'ftpbox',
            kind: 'ftp',
            host: '127.0.0.1',
            port: 2121,
            username: 'me',
            auth: 'password',
            keyPath: '',
            knownHostKey: '',
          },
        ],
        recents,
      }),
    });
    expect(texts('.side-drives .side-item')).toEqual(['Home', 'Local Disk (D:)1.5 KB']);
    expect($$('.side-drives .side-item').map((e) => e.title)).toEqual([`${HOME} `, 'D:\\ ']);
    expect(texts('.side-remote .side-item')).toEqual(['ftpboxftp']);
    expect($('.side-remote .side-item')!.title).toBe('me@127.0.0.1:2121');
    expect(texts('.side-favorites .side-item.active')).toEqual(['Data']);
    expect(texts('.side-recents .side-item')).toEqual(recents.slice(0, 12).map((r) => r.name));
    expect($$('.side-recents .side-item.active')).toEqual([]);
    expect(texts('.side-empty')).toEqual(['Drag files or folders here to collect them (across folders), then copy/move the whole shelf']);

    click($('.side-remote .side-item'));
    expect(props.onNavigate).toHaveBeenLastCalledWith('ftp://ftpbox/');
    // A connection is the current place while the pane shows its root, a drive only at its exact root.
    mount({ activePath: 'ftp://ftpbox/' });
    expect(texts('.side-item.active')).toEqual(['ftpboxftp']);
    mount({ activePath: 'd:\\' });
    expect(texts('.side-item.active')).toEqual([]);
    click($('.side-remote .side-title-btn'));
    expect(shell.store.get().dialogs.remote).toBe(true);
    click($('.side-settings'));
    expect(shell.store.get().mode).toBe('settings');
  });

  it('without a state copy every list is empty; without drives a dash', () => {
    mount({ state: null, drives: [] });
    expect(texts('.side-empty')).toEqual([
      '—',
      'No connections yet — add an SFTP server',
      'Drag files or folders here to collect them (across folders), then copy/move the whole shelf',
      'No favorites yet — right-click a folder to add',
    ]);
    expect($('.side-recents')).toBeNull();
  });

  it('a drop of local and remote paths shelves the local ones; only remote ones send nothing; other drags are left alone', async () => {
    mount();
    const list = $('.side-shelf')!;
    const payload = JSON.stringify({ paths: ['/a', 'sftp://box/b', '/c'], fromPath: '/' });
    drop(list, { [PATHS_TYPE]: payload });
    await settle();
    expect(fake.argsOf('shelf_add_cmd')).toEqual([{ paths: ['/a', '/c'] }]);
    expect(notes.at(-1)).toBe('Added to shelf (2 item(s)) · Remote items cannot be shelved yet (1 skipped)');

    drop($('.side-shelf')!, { [PATHS_TYPE]: JSON.stringify({ paths: ['ftp://h/x', 'webdav://d/y'], fromPath: 'ftp://h/' }) });
    drop($('.side-shelf')!, { [PATHS_TYPE]: 'not json' });
    drop($('.side-shelf')!, { 'text/plain': '/z' });
    await settle();
    expect(fake.argsOf('shelf_add_cmd')).toHaveLength(1);
    expect(notes.at(-1)).toBe('Remote items cannot be shelved yet (2 skipped)');

    fake.answer = async () => {
      throw { code: 'shelfFull', message: 'shelf cap 500 reached' };
    };
    drop($('.side-shelf')!, { [PATHS_TYPE]: payload });
    await settle();
    expect(notes.at(-1)).toBe('Shelf is full (500 items max) — remove some first');
  });

  it('moving the shelf takes only the moved items off it; a remote or missing destination moves nothing', async () => {
    mount({ state: stateWith({ shelf: ['/s/one', '/s/two', '/s/three'].map(shelfItem) }) });
    fake.answer = async (cmd, args) => {
      if (cmd === 'fs_transfer' && (args.args as { src: string }).src === '/s/two') throw { code: 'destExists', message: 'taken' };
      return stateWith();
    };
    click($$('.side-shelf-actions .btn')[1]);
    await settle();
    expect(fake.argsOf('fs_transfer').map((a) => a.args)).toEqual(
      ['/s/one', '/s/two', '/s/three'].map((src) => ({ action: 'move', src, destDir: HOME, overwrite: false })),
    );
    expect(fake.argsOf('shelf_remove_cmd')).toEqual([{ paths: ['/s/one', '/s/three'] }]);
    expect(notes.at(-1)).toBe('Cut 2 item(s) · Operation failed ×1');
    expect(pane.refreshed).toBe(1);

    // Copying leaves the shelf as it is.
    mount({ state: stateWith({ shelf: ['/s/one'].map(shelfItem) }) });
    click($$('.side-shelf-actions .btn')[0]);
    await settle();
    expect(fake.argsOf('shelf_remove_cmd')).toHaveLength(1);
    expect(notes.at(-1)).toBe('Copied 1 item(s)');

    const before = fake.calls.length;
    for (const cwd of ['sftp://box/home', 'ftp://h/', '']) {
      pane.cwd = cwd;
      click($$('.side-shelf-actions .btn')[1]);
      await settle();
      expect(notes.at(-1)).toBe('Folder sync is not supported for remote folders yet');
    }
    expect(fake.calls.length).toBe(before);
  });

  it('a shelf row opens its folder and its button takes it off; clearing asks first', async () => {
    mount({ state: stateWith({ shelf: ['/s/one', '/s/two'].map(shelfItem) }) });
    expect($('.side-count')!.textContent).toBe('2');
    click($('.side-shelf-item .side-item'));
    expect(props.onNavigate).toHaveBeenLastCalledWith('/s');
    click($('.side-shelf-item .side-shelf-x'));
    await settle();
    expect(fake.argsOf('shelf_remove_cmd')).toEqual([{ paths: ['/s/one'] }]);

    mount({ state: stateWith({ shelf: ['/s/one', '/s/two'].map(shelfItem) }) });
    click($('.side-shelf-sec .side-title-btn'));
    const dlg = $('dialog.shelf-clear-dlg')!;
    expect(dlg.hasAttribute('open')).toBe(true);
    expect(dlg.querySelector('.dlg-note')!.textContent).toBe(
      'Remove all 2 item(s) from the shelf? (references only — files stay untouched)',
    );
    click(dlg.querySelector('.btn-primary'));
    await settle();
    expect(fake.argsOf('shelf_clear_cmd')).toEqual([{}]);
    expect(notes.at(-1)).toBe('Clear');
    expect(dlg.hasAttribute('open')).toBe(false);
  });

  it('a group name the store refuses keeps the dialog open with the error as the note; Escape closes it', async () => {
    mount({ state: stateWith({ sideGroups: [{ id: 'sg-1', name: 'Work', items: [] }] }) });
    expect(texts('.side-group .side-empty')).toEqual(['Empty group: right-click items → add to this group']);
    click($('.group-add'));
    const dlg = $('dialog.group-dlg')!;
    const input = dlg.querySelector('input')!;
    expect(document.activeElement).toBe(input);
    fake.answer = async () => {
      throw { code: 'invalidEntry', message: 'group name must be 1..40 chars' };
    };
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    act(() => void input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    window.removeEventListener('keydown', outside);
    await settle();
    expect(outside).not.toHaveBeenCalled();
    expect(fake.argsOf('side_group_add_cmd')).toEqual([{ name: '' }]);
    expect(notes.at(-1)).toBe('Operation failed (group name must be 1..40 chars)');
    expect(dlg.hasAttribute('open')).toBe(true);
    pressEscape(input);
    await settle();
    expect(dlg.hasAttribute('open')).toBe(false);

    // Rename starts from the group's name; delete names it.
    fake.answer = async () => stateWith();
    click($('.side-group .side-title-btn[title="Rename group"]'));
    expect((dlg.querySelector('input') as HTMLInputElement).value).toBe('Work');
    click(dlg.querySelector('.btn-primary'));
    await settle();
    expect(fake.argsOf('side_group_rename_cmd')).toEqual([{ id: 'sg-1', name: 'Work' }]);
    expect(dlg.hasAttribute('open')).toBe(false);
  });
});
