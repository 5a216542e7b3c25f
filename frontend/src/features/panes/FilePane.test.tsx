import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { prefetchHead } from '../../api/backend';
import type { FolderView, Prefs } from '../../api/types';
import { setLang } from '../../i18n/i18n';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { pendingReplies, type Pending } from '../../test/pending';
import { shellFixture, type ShellFixture } from '../../test/shell';
import { entry, listing } from '../../test/entries';
import { render, settle, type Rendered } from '../../test/render';
import { tilesPerRow } from './IconsView';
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

let fake: FakeTransport;
let pending: Pending;
let view: Rendered | undefined;
let props: FilePaneProps;
let shell: ShellFixture;
// The pane reads these from the store, the rest from its props.
type Case = Partial<FilePaneProps> & { prefs?: Prefs; folderViews?: Record<string, FolderView> };

function makeProps(over: Partial<FilePaneProps> = {}): FilePaneProps {
  return {
    paneId: 0,
    initialPath: '',
    active: true,
    onActivate: vi.fn(),
    onCwdChanged: vi.fn(),
    onDropPaths: vi.fn(),
    nativeShell: false,
    ...over,
  };
}
function toStore({ prefs: p, folderViews, ...rest }: Case): Partial<FilePaneProps> {
  act(() => {
    if (p) shell.store.applyPrefs(p);
    if (folderViews) shell.seed({ folderViews });
  });
  return rest;
}

function mount(over: Case = {}) {
  props = makeProps(toStore({ prefs, ...over }));
  view = render(shell.wrap(<FilePane {...props} />));
}
function update(over: Case) {
  props = { ...props, ...toStore(over) };
  view!.rerender(shell.wrap(<FilePane {...props} />));
}
const panes = () => shell.store.panes;
const stats = () => panes().stats(0);

const $ = (sel: string) => view!.container.querySelector(sel);
const names = () => [...view!.container.querySelectorAll('tr.row .name-text')].map((e) => e.textContent);
const footer = () => $('.pane-foot')?.textContent;
const lists = () => pending.of('list_dir_cmd');
async function reply(call: { resolve(v: unknown): void }, value: unknown) {
  await act(async () => call.resolve(value));
  await settle();
}
async function fail(call: { reject(e: unknown): void }, error: unknown) {
  await act(async () => call.reject(error));
  await settle();
}

beforeEach(() => {
  shell = shellFixture();
  pending = pendingReplies(['list_dir_cmd', 'parent_dir_cmd', 'open_path_cmd', 'folder_view_set_cmd']);
  fake = installFakeTransport(pending.answer);
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  fake.uninstall();
  setLang('en');
});

describe('loading', () => {
  it('starts empty and lists the initial path with the preferences and the resolved view', async () => {
    mount();
    expect($('.pane-empty')?.textContent).toBe('Pick a location from the sidebar to start');
    expect(footer()).toBe('—');
    update({ initialPath: '/a', folderViews: { '/a': { viewMode: null, sortBy: 'size', sortDir: 'desc', groupBy: null } } });
    expect($('.loading')?.textContent).toBe('…');
    expect(lists()[0].args).toEqual({ path: '/a', showHidden: false, sortBy: 'size', sortDir: 'desc' });
    await reply(lists()[0], listing('/a', ['x', 'y']));
    expect(names()).toEqual(['x', 'y']);
    expect(footer()).toBe('/a');
    expect(props.onCwdChanged).toHaveBeenLastCalledWith(0, '/a');
    expect(stats()).toEqual({ paneId: 0, path: '/a', shown: 2, selectedCount: 0, selectedName: '', readMs: 3 });
  });

  it('a first load shows the rows read ahead at once and asks for the whole listing after their frame; only it counts', async () => {
    fake.head = async (args) => (args.sortDir === 'asc' ? listing(String(args.path), ['h1', 'h2']) : null);
    expect(await prefetchHead('/a', false, 'name', 'asc')).toBe(true);
    expect(await prefetchHead('/b', false, 'name', 'desc')).toBe(false);
    expect(await prefetchHead('/in-columns', false, 'name', 'asc')).toBe(true);
    mount({ initialPath: '/a' });
    expect(names()).toEqual(['h1', 'h2']);
    expect($('.loading')).toBeNull();
    expect(footer()).toBe('/a');
    // Nothing takes the head for the folder's content: no count, no select-all.
    expect(stats().shown).toBe(0);
    expect(lists()).toHaveLength(0);
    act(() => void $('.pane')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true })));
    expect(panes().selectedPaths(0)).toEqual([]);
    await vi.waitFor(() => expect(lists()).toHaveLength(1));
    expect(lists()[0].args).toEqual({ path: '/a', showHidden: false, sortBy: 'name', sortDir: 'asc' });
    await reply(lists()[0], listing('/a', ['h1', 'h2', 'h3']));
    expect(names()).toEqual(['h1', 'h2', 'h3']);
    expect(stats().shown).toBe(3);
    expect(panes().slice(0).head).toBeNull();
    // Later loads ask at once and show the loading text.
    act(() => panes().refresh(0));
    expect($('.loading')).not.toBeNull();
    expect(lists()).toHaveLength(1);
    await reply(lists()[0], listing('/a', ['h1']));

    // The columns view shows its folders from their listings alone.
    view!.unmount();
    mount({
      initialPath: '/in-columns',
      folderViews: { '/in-columns': { viewMode: 'columns', sortBy: null, sortDir: null, groupBy: null } },
    });
    expect($('.loading')).not.toBeNull();
    expect(lists()).toHaveLength(1);
    await reply(lists()[0], listing('/in-columns', ['c1']));
  });

  it('the newest load wins: an older reply or failure arriving last changes nothing', async () => {
    mount({ initialPath: '/start' });
    await reply(lists()[0], listing('/start', ['s']));
    act(() => panes().navigate(0, '/first'));
    act(() => panes().navigate(0, '/second'));
    const [first, second] = lists();
    await reply(second, listing('/second', ['two']));
    await reply(first, listing('/first', ['one']));
    expect(footer()).toBe('/second');
    expect(names()).toEqual(['two']);
    expect($('.error-card')).toBeNull();
    // Back leads to the start: the first folder never entered the history.
    act(() => (view!.container.querySelector('[title="Back"]') as HTMLButtonElement).click());
    await reply(lists()[0], listing('/start', ['s']));
    expect(footer()).toBe('/start');
    expect(($('[title="Back"]') as HTMLButtonElement).disabled).toBe(true);

    act(() => panes().navigate(0, '/late-failure'));
    act(() => panes().navigate(0, '/second'));
    const [late, again] = lists();
    await reply(again, listing('/second', ['two']));
    await fail(late, { code: 'notFound', message: 'path not found' });
    expect($('.error-card')).toBeNull();
    expect($('.loading')).toBeNull();
  });

  it('the state lives as long as the pane: mounted again it starts fresh, and a reply for the old mount is dropped', async () => {
    mount({ initialPath: '/a' });
    await reply(lists()[0], listing('/a', ['x', 'y']));
    act(() => panes().navigate(0, '/b'));
    await reply(lists()[0], listing('/b', ['p', 'q']));
    act(() => {
      panes().select(0, { paths: ['/b/p'], anchor: 0 });
      panes().setFilter(0, 'p');
    });
    expect(panes().slice(0)).toMatchObject({ history: { back: ['/a'], fwd: [] }, filter: 'p', selection: { paths: ['/b/p'] } });
    act(() => panes().navigate(0, '/c'));
    const late = lists()[0];

    view!.unmount();
    view = undefined;
    expect(shell.store.get().panes).toEqual({});
    expect(panes().ids()).toEqual([]);

    mount({ initialPath: '/b' });
    expect(panes().slice(0)).toMatchObject({ listing: null, history: { back: [], fwd: [] }, filter: '', selection: { paths: [] } });
    await reply(late, listing('/c', ['late']));
    expect(panes().slice(0).listing).toBeNull();
    const fresh = lists().find((c) => c.args.path === '/b')!;
    await reply(fresh, listing('/b', ['p', 'q']));
    expect(footer()).toBe('/b');
    expect(names()).toEqual(['p', 'q']);
    expect(($('[title="Back"]') as HTMLButtonElement).disabled).toBe(true);
    expect(($('.filter-input') as HTMLInputElement).value).toBe('');
    expect(view!.container.querySelectorAll('tr.row.sel')).toHaveLength(0);
  });

  it('a failed load keeps the folder and shows the error card until dismissed', async () => {
    mount({ initialPath: '/a' });
    await reply(lists()[0], listing('/a', ['x']));
    act(() => panes().navigate(0, '/missing'));
    await fail(lists()[0], { code: 'notFound', message: 'path not found' });
    expect(footer()).toBe('/a');
    expect(names()).toEqual(['x']);
    expect($('.error-title')?.textContent).toBe('Cannot open');
    expect($('.error-text')?.textContent).toBe('Path not found — it may have been moved or deleted');
    expect($('.error-path')?.textContent).toBe('/missing');
    act(() => (view!.container.querySelector('.error-actions button') as HTMLButtonElement).click());
    await settle();
    expect($('.error-card')).toBeNull();

    // A plain-text failure and a code the dictionary lacks read as the generic text.
    act(() => panes().navigate(0, '/x'));
    await fail(lists()[0], 'shell text');
    expect($('.error-text')?.textContent).toBe('Operation failed');
    act(() => panes().navigate(0, '/y'));
    await fail(lists()[0], { code: 'intoSelf', message: 'cannot transfer a directory into itself' });
    expect($('.error-text')?.textContent).toBe('Operation failed (cannot transfer a directory into itself)');
    // A new load that is not silent clears the card at once.
    act(() => panes().navigate(0, '/z'));
    expect($('.error-card')).toBeNull();
  });

  it('back and forward move the stacks at once and keep them when the listing fails', async () => {
    mount({ initialPath: '/a' });
    await reply(lists()[0], listing('/a', []));
    act(() => panes().navigate(0, '/b'));
    await reply(lists()[0], listing('/b', []));
    const back = () => $('[title="Back"]') as HTMLButtonElement;
    const fwd = () => $('[title="Forward"]') as HTMLButtonElement;
    act(() => back().click());
    await settle();
    expect([back().disabled, fwd().disabled]).toEqual([true, false]);
    await fail(lists()[0], { code: 'notFound', message: 'x' });
    expect(footer()).toBe('/b');
    expect([back().disabled, fwd().disabled]).toEqual([true, false]);
    act(() => fwd().click());
    await reply(lists()[0], listing('/b', []));
    expect([back().disabled, fwd().disabled]).toEqual([false, true]);
  });

  it('up goes to the parent, and at a root nothing happens', async () => {
    mount({ initialPath: '/a/b' });
    await reply(lists()[0], listing('/a/b', []));
    act(() => ($('[title="Up"]') as HTMLButtonElement).click());
    await reply(pending.of('parent_dir_cmd')[0], '/a');
    expect(lists()[0].args.path).toBe('/a');
    await reply(lists()[0], listing('/a', []));
    act(() => ($('[title="Up"]') as HTMLButtonElement).click());
    await reply(pending.of('parent_dir_cmd')[0], null);
    expect(lists()).toHaveLength(0);
  });
});

describe('silent reloads', () => {
  async function withSelection() {
    mount({ initialPath: '/a' });
    await reply(lists()[0], listing('/a', ['x', 'y', 'z']));
    const row = view!.container.querySelectorAll('tr.row')[1] as HTMLElement;
    act(() => row.click());
    expect(stats()).toMatchObject({ selectedCount: 1, selectedName: '/a/y' });
  }

  it('an fs-changed notice for the folder, in any case, reloads it in place and keeps the selection', async () => {
    await withSelection();
    act(() => fake.deliver('fs-changed', { path: '/A' }));
    expect(lists()).toHaveLength(1);
    expect($('.loading')).toBeNull();
    await reply(lists()[0], listing('/a', ['w', 'x', 'y', 'z']));
    expect(names()).toEqual(['w', 'x', 'y', 'z']);
    expect([...view!.container.querySelectorAll('tr.row.sel .name-text')].map((e) => e.textContent)).toEqual(['y']);
    // Another folder's notice is not this pane's business.
    act(() => fake.deliver('fs-changed', { path: '/b' }));
    expect(lists()).toHaveLength(0);
  });

  it('a burst of notices while a reload runs lists the folder once more when it ends, not once per notice', async () => {
    await withSelection();
    act(() => fake.deliver('fs-changed', { path: '/a' }));
    for (let i = 0; i < 40; i++) act(() => fake.deliver('fs-changed', { path: '/a' }));
    const [first] = lists();
    expect(lists()).toHaveLength(1);
    await reply(first, listing('/a', ['x', 'y', 'z', 'new']));
    const [again] = lists();
    expect(lists()).toHaveLength(1);
    await reply(again, listing('/a', ['x', 'y', 'z', 'new', 'newer']));
    expect(names()).toEqual(['x', 'y', 'z', 'new', 'newer']);
    expect(lists()).toHaveLength(0);
    // A failed reload ends its run too.
    act(() => fake.deliver('fs-changed', { path: '/a' }));
    act(() => fake.deliver('fs-changed', { path: '/a' }));
    await fail(lists()[0], { code: 'io', message: 'gone' });
    await reply(lists()[0], listing('/a', ['x']));
    expect(names()).toEqual(['x']);
  });

  it('a refresh empties the selection and shows the loading text', async () => {
    await withSelection();
    act(() => panes().refresh(0));
    await settle();
    expect($('.loading')).not.toBeNull();
    await reply(lists()[0], listing('/a', ['x', 'y', 'z']));
    expect(view!.container.querySelectorAll('tr.row.sel')).toHaveLength(0);
  });

  it('a change of show-hidden or of the effective sort reloads silently; grouping only redraws', async () => {
    await withSelection();
    update({ prefs: { ...prefs, groupBy: 'kind' } });
    expect(lists()).toHaveLength(0);
    update({ prefs: { ...prefs, groupBy: 'kind', showHidden: true } });
    expect(lists()[0].args).toEqual({ path: '/a', showHidden: true, sortBy: 'name', sortDir: 'asc' });
    await reply(lists()[0], listing('/a', ['x', 'y', 'z']));
    update({ folderViews: { '/a': { viewMode: null, sortBy: 'mtime', sortDir: null, groupBy: null } } });
    expect(lists()[0].args).toEqual({ path: '/a', showHidden: true, sortBy: 'mtime', sortDir: 'asc' });
    expect($('.loading')).toBeNull();
  });

  it("a notice while a navigation runs reloads the navigation's folder, so the navigation is not lost", async () => {
    mount({ initialPath: '/a' });
    await reply(lists()[0], listing('/a', ['x']));
    act(() => panes().navigate(0, '/b'));
    act(() => fake.deliver('fs-changed', { path: '/a' }));
    const [nav, reload] = lists();
    expect(reload.args.path).toBe('/b');
    await reply(nav, listing('/b', ['stale']));
    await reply(reload, listing('/b', ['fresh']));
    expect(footer()).toBe('/b');
    expect(names()).toEqual(['fresh']);
    expect($('.loading')).toBeNull();
    expect(($('[title="Back"]') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('views', () => {
  it('the column headers sort by folder view: ascending, then descending; a column that does not sort is text', async () => {
    mount({ initialPath: '/a', prefs: { ...prefs, columns: ['size', 'created'] } });
    await reply(lists()[0], listing('/a', ['x']));
    const heads = () => [...view!.container.querySelectorAll('thead th')].map((th) => [th.textContent, !!th.querySelector('button')]);
    expect(heads()).toEqual([
      ['Name ↑', true],
      ['Size', true],
      ['Created', false],
    ]);
    act(() => ($('th.col-size button') as HTMLButtonElement).click());
    const set = pending.of('folder_view_set_cmd');
    expect(set[0].args).toEqual({ path: '/a', patch: { viewMode: null, sortBy: 'size', sortDir: 'asc', groupBy: null } });
    const state = { folderViews: { '/a': { viewMode: null, sortBy: 'size', sortDir: 'asc', groupBy: null } } };
    await reply(set[0], state);
    expect(shell.states).toContainEqual(state);
    update({ folderViews: state.folderViews });
    expect(heads()[1]).toEqual(['Size ↑', true]);
    act(() => ($('th.col-size button') as HTMLButtonElement).click());
    expect(pending.of('folder_view_set_cmd')[0].args).toMatchObject({ patch: { sortBy: 'size', sortDir: 'desc' } });
    // A failed write is ignored.
    await fail(pending.of('folder_view_set_cmd')[0], { code: 'folderViewFull', message: 'x' });
    expect($('.error-card')).toBeNull();
  });

  it('grouped rows follow the buckets and fold; the Chinese labels stay in English', async () => {
    mount({ initialPath: '/a', prefs: { ...prefs, groupBy: 'kind' } });
    await reply(lists()[0], {
      ...listing('/a', ['b.png', 'c.txt', 'a.png']),
      entries: [entry('/a', 'd', { isDir: true }), ...listing('/a', ['b.png', 'c.txt', 'a.png']).entries],
    });
    const groups = () => [...view!.container.querySelectorAll('.group-btn')].map((b) => b.textContent);
    expect(groups()).toEqual(['▾ 文件夹 · 1', '▾ 图片 · 2', '▾ 文档 · 1']);
    expect(names()).toEqual(['d', 'b.png', 'a.png', 'c.txt']);
    act(() => (view!.container.querySelectorAll('.group-btn')[1] as HTMLButtonElement).click());
    expect(groups()[1]).toBe('▸ 图片 · 2');
    expect(names()).toEqual(['d', 'c.txt']);
    // The fold outlives a change of folder.
    act(() => panes().navigate(0, '/b'));
    await reply(lists()[0], listing('/b', ['e.jpg']));
    expect(groups()).toEqual(['▸ 图片 · 1']);
  });

  it('the empty and truncation notes', async () => {
    mount({ initialPath: '/a' });
    await reply(lists()[0], listing('/a', []));
    expect($('.empty-note')?.textContent).toBe('This folder is empty');
    act(() => panes().navigate(0, '/big'));
    await reply(lists()[0], listing('/big', ['a', 'b'], { truncated: true, total: 30000 }));
    expect($('.trunc-note')?.textContent).toBe('Large folder — showing first 2 items');
    act(() => setLang('zh'));
    expect($('.trunc-note')?.textContent).toBe('目录过大，仅显示前 2 项');
  });

  it('a file that cannot be opened shows the open error with its path', async () => {
    mount({ initialPath: '/a' });
    await reply(lists()[0], listing('/a', ['doc.txt']));
    const row = view!.container.querySelector('tr.row') as HTMLElement;
    act(() => row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    expect(pending.of('open_path_cmd')[0].args).toEqual({ path: '/a/doc.txt', reveal: false });
    await fail(pending.of('open_path_cmd')[0], { code: 'io', message: 'io error: shell open not supported on this platform' });
    expect($('.error-text')?.textContent).toBe('Windows cannot open this file (no associated program?)');
    expect($('.error-path')?.textContent).toBe('/a/doc.txt');
  });

  it('icons hold as many tiles a row as fit, at least one', () => {
    expect(tilesPerRow(450)).toBe(3);
    expect(tilesPerRow(125)).toBe(1);
    expect(tilesPerRow(0)).toBe(1);
    expect(tilesPerRow(126)).toBe(1);
    expect(tilesPerRow(236)).toBe(2);
  });

  it('the columns view opens folders into new columns and drops them from a head', async () => {
    mount({ initialPath: '/a', prefs: { ...prefs, viewMode: 'columns' } });
    await reply(lists()[0], { ...listing('/a', ['f.txt']), entries: [entry('/a', 'sub', { isDir: true }), entry('/a', 'f.txt')] });
    const heads = () => [...view!.container.querySelectorAll('.col-head')].map((h) => h.textContent);
    expect(heads()).toEqual(['/a2']);
    act(() => (view!.container.querySelector('.col-item.dir') as HTMLElement).click());
    expect(heads()).toEqual(['/a2', '/a/sub…']);
    expect(lists()[0].args).toEqual({ path: '/a/sub', showHidden: false, sortBy: 'name', sortDir: 'asc' });
    await reply(lists()[0], listing('/a/sub', []));
    expect(heads()).toEqual(['/a2', '/a/sub0']);
    expect(view!.container.querySelectorAll('.col')[1].textContent).toContain('This folder is empty');
    expect(stats()).toMatchObject({ path: '/a/sub', shown: 0, selectedCount: 1 });
    act(() => (view!.container.querySelector('.col-head') as HTMLElement).click());
    expect(heads()).toEqual(['/a2']);
    expect(stats()).toMatchObject({ path: '/a', shown: 2, selectedCount: 0 });
  });
});
