import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Entry, Listing, Prefs } from '../../api/types';
import { getClipboard, setClipboard } from '../../stores/clipboard';
import { installDialogPolyfill } from '../../test/dialog';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { typeInto } from '../../test/input';
import { shellFixture, type ShellFixture } from '../../test/shell';
import { render, settle, type Rendered } from '../../test/render';
import { FilePane, type FilePaneProps } from '.';

const prefs: Prefs = {
  sortBy: 'name',
  sortDir: 'asc',
  showHidden: false,
  theme: 'dark',
  lang: 'en',
  viewMode: 'details',
  keymap: 'explorer',
  groupBy: 'none',
  columns: ['size', 'mtime', 'type'],
};
const entry = (dir: string, name: string, isDir = false): Entry => ({
  name,
  path: `${dir}/${name}`,
  isDir,
  isHidden: false,
  readonly: false,
  createdMs: 0,
  size: 1,
  mtimeMs: 0,
});
const listing = (path: string, names: string[]): Listing => ({
  path,
  entries: names.map((n) => entry(path, n)),
  truncated: false,
  total: names.length,
  readMs: 1,
});

let fake: FakeTransport;
let view: Rendered | undefined;
let props: FilePaneProps;
let shell: ShellFixture;
let folders: Record<string, string[]>;
let failing: Set<string>;
// The pane reads these from the store, the rest from its props.
type Case = Partial<FilePaneProps> & { prefs?: Prefs; shortcuts?: Record<string, string> };

async function mount({ prefs: p = prefs, shortcuts, ...over }: Case = {}) {
  act(() => {
    shell.store.applyPrefs(p);
    if (shortcuts) shell.seed({ shortcuts });
  });
  props = {
    paneId: 0,
    initialPath: '/a',
    active: true,
    onActivate: vi.fn(),
    onCwdChanged: vi.fn(),
    onDropPaths: vi.fn(),
    nativeShell: false,
    ...over,
  };
  view = render(shell.wrap(<FilePane {...props} />));
  await settle();
}
const batch = () => shell.store.get().dialogs.batchRename;
const confirmation = () => shell.store.get().dialogs.deleteConfirm;

const $ = (sel: string) => view!.container.querySelector(sel) as HTMLElement | null;
const rowOf = (name: string) =>
  [...view!.container.querySelectorAll('tr.row')].find((r) => r.querySelector('.name-text')?.textContent === name) as HTMLElement;
const click = (el: Element, init: MouseEventInit = {}) =>
  act(() => void el.dispatchEvent(new MouseEvent('click', { bubbles: true, ...init })));
const key = (k: string, init: KeyboardEventInit = {}) =>
  act(() => void $('.pane')!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })));
const listCalls = () => fake.argsOf('list_dir_cmd').length;

beforeEach(() => {
  shell = shellFixture();
  folders = { '/a': ['one', 'two', 'three'] };
  failing = new Set();
  setClipboard(null);
  fake = installFakeTransport(async (cmd, args) => {
    if (cmd === 'list_dir_cmd') return listing(String(args.path), folders[String(args.path)] ?? []);
    if (cmd === 'fs_transfer') {
      const src = String((args.args as { src: string }).src);
      if (failing.has(src)) throw { code: src.endsWith('two') ? 'destExists' : 'notFound', message: src };
      return { dest: src };
    }
    return null;
  });
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  fake.uninstall();
  setClipboard(null);
});

describe('clipboard', () => {
  it('a cut pasted with one failure keeps all three, shows the first failure and leaves the note', async () => {
    await mount();
    click(rowOf('three'));
    click(rowOf('one'), { ctrlKey: true });
    click(rowOf('two'), { ctrlKey: true });
    key('x', { ctrlKey: true });
    expect(shell.notes.at(-1)).toBe('Cut 3 item(s)');
    // Shown order, not the order of the clicks.
    expect(getClipboard()?.items.map((i) => i.name)).toEqual(['one', 'two', 'three']);
    failing.add('/a/three');
    failing.add('/a/two');
    await act(async () => shell.store.panes.paste(0));
    await settle();
    expect(fake.argsOf('fs_transfer').map((a) => (a.args as { action: string }).action)).toEqual(['move', 'move', 'move']);
    expect(getClipboard()?.items).toHaveLength(3);
    expect($('.error-text')?.textContent).toBe('A file with the same name already exists at the destination');
    expect(shell.notes).toHaveLength(1);
  });

  it('an empty clipboard says so; nothing selected copies nothing', async () => {
    await mount();
    key('c', { ctrlKey: true });
    expect(getClipboard()).toBeNull();
    key('v', { ctrlKey: true });
    await settle();
    expect(shell.notes.at(-1)).toBe('Clipboard is empty');
  });
});

describe('keys', () => {
  it('with the "tc" scheme F5 never refreshes, whatever the bindings say', async () => {
    await mount({ prefs: { ...prefs, keymap: 'tc' }, shortcuts: { refresh: 'F5' } });
    const n = listCalls();
    key('F5');
    await settle();
    expect(listCalls()).toBe(n);
  });

  it('F5 refreshes with "explorer"; keys typed in a field are the field\'s', async () => {
    await mount();
    const n = listCalls();
    key('F5');
    await settle();
    expect(listCalls()).toBe(n + 1);
    act(() => void $('.filter-input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', bubbles: true })));
    await settle();
    expect(listCalls()).toBe(n + 1);
  });
});

describe('batch rename', () => {
  it('F2 with several selected opens the dialog through the store with the folder and the entries in shown order', async () => {
    await mount();
    click(rowOf('two'));
    click(rowOf('one'), { ctrlKey: true });
    key('F2');
    expect(batch()).toEqual({
      paneId: 0,
      dir: '/a',
      items: [
        { path: '/a/one', name: 'one', isDir: false },
        { path: '/a/two', name: 'two', isDir: false },
      ],
    });
  });

  it.each(['sftp://srv/d', 'ftp://srv/d', 'webdav://srv/d'])('a remote folder (%s) only gets the note', async (dir) => {
    folders[dir] = ['p', 'q'];
    fake.answer = async (cmd, args) => (cmd === 'remote_list_cmd' ? { ...listing(dir, folders[dir]), path: String(args.uri) } : null);
    await mount({ initialPath: dir });
    click(rowOf('p'));
    click(rowOf('q'), { ctrlKey: true });
    key('F2');
    expect(batch()).toBeNull();
    expect(shell.notes.at(-1)).toBe('Batch rename is not supported for remote folders yet');
  });
});

describe('the entry menu', () => {
  beforeAll(installDialogPolyfill);

  // Rename and delete are the page's own for every entry but an SFTP one; a
  // delete goes to the trash whatever the address, and a rename to the
  // command of the folder's kind.
  it.each([
    ['/a', 'rename_cmd', { parentDir: '/a' }],
    ['ftp://srv/d', 'remote_rename_cmd', { parentUri: 'ftp://srv/d' }],
    ['ftps://srv/d', 'remote_rename_cmd', { parentUri: 'ftps://srv/d' }],
    ['webdav://srv/d', 'remote_rename_cmd', { parentUri: 'webdav://srv/d' }],
    ['webdavs://srv/d', 'remote_rename_cmd', { parentUri: 'webdavs://srv/d' }],
    ['sftp://srv/d', null, null],
  ])('in %s', async (dir, renameCmd, renameArgs) => {
    folders[dir] = ['p', 'q'];
    const answer = fake.answer;
    fake.answer = async (cmd, args) =>
      cmd === 'remote_list_cmd' ? listing(String(args.uri), folders[String(args.uri)]) : answer(cmd, args);
    await mount({ initialPath: dir });
    const menu = () => {
      act(() => void rowOf('p').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
      return [...view!.container.querySelectorAll<HTMLButtonElement>('.ctx-item')];
    };
    const choose = (label: string) => click(menu().find((b) => b.textContent === label)!);

    const own = menu()
      .map((b) => b.textContent)
      .filter((l) => ['Open', 'Rename', 'Delete'].includes(l ?? ''));
    expect(own).toEqual(renameCmd ? ['Open', 'Rename', 'Delete'] : ['Open']);
    if (!renameCmd) return;
    click($('.ctx-backdrop')!);

    choose('Rename');
    typeInto($('.rename-input') as HTMLInputElement, 'p2');
    act(() => void $('.rename-input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await settle();
    expect(fake.calls.filter((c) => c.cmd.includes('rename'))).toEqual([
      { cmd: renameCmd, args: { ...renameArgs, oldName: 'p', newName: 'p2' } },
    ]);

    choose('Delete');
    expect(confirmation()).toEqual({ paneId: 0, paths: [`${dir}/p`] });
    click(view!.container.querySelector('.delete-dlg .btn-danger')!);
    await settle();
    expect(confirmation()).toBeNull();
    expect(fake.argsOf('trash_cmd')).toEqual([{ path: `${dir}/p` }]);
    const remote = fake.calls.map((c) => c.cmd).filter((c) => c.startsWith('remote_'));
    expect(new Set(remote)).toEqual(new Set(dir.startsWith('/') ? [] : ['remote_list_cmd', 'remote_rename_cmd']));
  });

  // The confirmation is the store's: another pane's does not show here, the
  // pane's own is cancelled in place, and it goes when its pane goes.
  it('the delete confirmation opens through the store and closes with its pane', async () => {
    await mount();
    const ask = () => {
      act(() => void rowOf('one').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
      click([...view!.container.querySelectorAll<HTMLButtonElement>('.ctx-item')].find((b) => b.textContent === 'Delete')!);
    };
    act(() => shell.store.openDeleteConfirm(1, ['/b/y']));
    expect($('dialog.delete-dlg[open]')).toBeNull();
    act(() => shell.store.closeDeleteConfirm());
    ask();
    expect(confirmation()).toEqual({ paneId: 0, paths: ['/a/one'] });
    expect($('dialog.delete-dlg[open]')?.textContent).toContain('one');
    click($('.delete-dlg .btn')!);
    expect(confirmation()).toBeNull();
    expect($('dialog.delete-dlg[open]')).toBeNull();
    ask();
    view!.unmount();
    view = undefined;
    expect(confirmation()).toBeNull();
    expect(fake.argsOf('trash_cmd')).toEqual([]);
  });
});
