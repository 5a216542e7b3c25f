import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from './backend';
import { ApiError, backendKindOf, isRemote } from './backend';
import { installFakeTransport, type Call, type FakeTransport } from '../test/fakeTransport';

let fake: FakeTransport;
let calls: Call[];
let reply: (cmd: string) => Promise<unknown>;

beforeEach(() => {
  reply = async () => 'reply';
  fake = installFakeTransport((cmd) => reply(cmd));
  calls = fake.calls;
});

afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
});

describe('command wrappers send the table keys', () => {
  const actions = [{ label: 'Open', action: 'open' }];
  const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    [
      'listDir local',
      () => api.listDir('/home/a', true, 'size', 'desc'),
      'list_dir_cmd',
      { path: '/home/a', showHidden: true, sortBy: 'size', sortDir: 'desc' },
    ],
    [
      'listDir sftp',
      () => api.listDir('sftp://srv/a', false, 'name', 'asc'),
      'remote_list_cmd',
      { uri: 'sftp://srv/a', showHidden: false, sortBy: 'name', sortDir: 'asc' },
    ],
    [
      'listDir ftp',
      () => api.listDir('ftp://srv/', false, 'name', 'asc'),
      'remote_list_cmd',
      { uri: 'ftp://srv/', showHidden: false, sortBy: 'name', sortDir: 'asc' },
    ],
    ['listDrives', () => api.listDrives(), 'list_drives_cmd', {}],
    ['parentDir local', () => api.parentDir('/a/b'), 'parent_dir_cmd', { path: '/a/b' }],
    ['parentDir remote', () => api.parentDir('webdavs://srv/a'), 'remote_parent_cmd', { uri: 'webdavs://srv/a' }],
    ['openPath local', () => api.openPath('/a/x.txt', true), 'open_path_cmd', { path: '/a/x.txt', reveal: true }],
    ['openPath remote ignores reveal', () => api.openPath('sftp://srv/x.txt', true), 'remote_open_cmd', { uri: 'sftp://srv/x.txt' }],
    ['preview', () => api.preview('/a/x.txt'), 'preview_cmd', { path: '/a/x.txt' }],
    ['preview of a remote path stays preview_cmd', () => api.preview('sftp://s/x'), 'preview_cmd', { path: 'sftp://s/x' }],
    ['trash', () => api.trash('/a/x'), 'trash_cmd', { path: '/a/x' }],
    ['stateGet', () => api.stateGet(), 'state_get_cmd', {}],
    [
      'setPrefs with only theme',
      () => api.setPrefs({ theme: 'light' }),
      'state_prefs_cmd',
      {
        sortBy: null,
        sortDir: null,
        showHidden: null,
        theme: 'light',
        lang: null,
        viewMode: null,
        keymap: null,
        groupBy: null,
        columns: null,
      },
    ],
    [
      'setPrefs keeps false and empty values',
      () => api.setPrefs({ showHidden: false, sortBy: '', columns: ['size'] }),
      'state_prefs_cmd',
      {
        sortBy: '',
        sortDir: null,
        showHidden: false,
        theme: null,
        lang: null,
        viewMode: null,
        keymap: null,
        groupBy: null,
        columns: ['size'],
      },
    ],
    ['favAdd', () => api.favAdd('/a'), 'fav_add_cmd', { path: '/a' }],
    ['favRemove', () => api.favRemove('/a'), 'fav_remove_cmd', { path: '/a' }],
    ['stateLog default', () => api.stateLog(), 'state_log_cmd', { max: 200 }],
    ['stateLog given', () => api.stateLog(5), 'state_log_cmd', { max: 5 }],
    [
      'shellContextMenu default background',
      () => api.shellContextMenu('/a', 'More', actions, 2),
      'shell_context_cmd',
      { path: '/a', submenuLabel: 'More', actions, paneId: 2, background: false },
    ],
    [
      'shellContextMenu background',
      () => api.shellContextMenu('/a', 'More', actions, 0, true),
      'shell_context_cmd',
      { path: '/a', submenuLabel: 'More', actions, paneId: 0, background: true },
    ],
    ['renamePath local', () => api.renamePath('/a', 'x', 'y'), 'rename_cmd', { parentDir: '/a', oldName: 'x', newName: 'y' }],
    [
      'renamePath remote',
      () => api.renamePath('sftp://srv/a', 'x', 'y'),
      'remote_rename_cmd',
      { parentUri: 'sftp://srv/a', oldName: 'x', newName: 'y' },
    ],
    ['searchDir local', () => api.searchDir('/a', 'q', true), 'search_cmd', { path: '/a', query: 'q', showHidden: true }],
    ['openUrl', () => api.openUrl('https://x.test'), 'open_url_cmd', { url: 'https://x.test' }],
    ['watchSync', () => api.watchSync(['/a', '/b']), 'watch_sync_cmd', { dirs: ['/a', '/b'] }],
    ['wsSave', () => api.wsSave('two', ['/a', '/b']), 'ws_save_cmd', { layout: 'two', panes: ['/a', '/b'] }],
    [
      'folderViewSet',
      () => api.folderViewSet('/a', { viewMode: null, sortBy: 'size', sortDir: 'desc', groupBy: null }),
      'folder_view_set_cmd',
      { path: '/a', patch: { viewMode: null, sortBy: 'size', sortDir: 'desc', groupBy: null } },
    ],
    ['quickLaunchDetect', () => api.quickLaunchDetect(), 'quick_launch_detect_cmd', {}],
    ['quickLaunchOpen', () => api.quickLaunchOpen('/a', 'vscode'), 'quick_launch_open_cmd', { path: '/a', entryId: 'vscode' }],
    ['sideGroupItemAdd', () => api.sideGroupItemAdd('sg-1', '/a'), 'side_group_item_add_cmd', { id: 'sg-1', path: '/a' }],
  ];

  it.each(cases)('%s', async (_name, call, cmd, args) => {
    await call();
    expect(calls).toEqual([{ cmd, args }]);
  });
});

describe('replies', () => {
  it('listDir gives the listing', async () => {
    const listing = { path: '/a', entries: [], truncated: false, total: 0, readMs: 1 };
    reply = async () => listing;
    await expect(api.listDir('/a', false, 'name', 'asc')).resolves.toEqual(listing);
  });

  it('parentDir gives null at a root', async () => {
    reply = async () => null;
    await expect(api.parentDir('/')).resolves.toBeNull();
  });

  it('wrappers that reply nothing drop the reply', async () => {
    reply = async () => ({ via: 'x' });
    await expect(api.openPath('/a', false)).resolves.toBeUndefined();
    await expect(api.trash('/a')).resolves.toBeUndefined();
    await expect(api.wsSave('one', ['/a'])).resolves.toBeUndefined();
  });

  it('renamePath gives the new path', async () => {
    reply = async () => '/a/y';
    await expect(api.renamePath('/a', 'x', 'y')).resolves.toBe('/a/y');
  });
});

describe('failures', () => {
  const cmdError = { code: 'notFound', message: 'path not found' };

  const normalisedCalls: Array<[string, () => Promise<unknown>]> = [
    ['listDir', () => api.listDir('/a', false, 'name', 'asc')],
    ['listDir remote', () => api.listDir('sftp://s/a', false, 'name', 'asc')],
    ['listDrives', () => api.listDrives()],
    ['openPath', () => api.openPath('/a', false)],
    ['preview', () => api.preview('/a')],
    ['trash', () => api.trash('/a')],
    ['setPrefs', () => api.setPrefs({})],
    ['favAdd', () => api.favAdd('/a')],
    ['favRemove', () => api.favRemove('/a')],
    ['shellContextMenu', () => api.shellContextMenu('/a', 'm', [], 1)],
    ['renamePath', () => api.renamePath('/a', 'x', 'y')],
    ['searchDir', () => api.searchDir('/a', 'q', false)],
    ['openUrl', () => api.openUrl('x')],
    ['folderViewSet', () => api.folderViewSet('/a', { viewMode: 'icons', sortBy: null, sortDir: null, groupBy: null })],
    ['quickLaunchOpen', () => api.quickLaunchOpen('/a', 'x')],
    ['sideGroupItemAdd', () => api.sideGroupItemAdd('sg-1', '/a')],
  ];

  it.each(normalisedCalls)('%s normalises a command error', async (_name, call) => {
    reply = () => Promise.reject(cmdError);
    const err = await call().catch((e) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ code: 'notFound', message: 'path not found' });
  });

  it.each(normalisedCalls)('%s turns a plain-text failure into code io', async (_name, call) => {
    reply = () => Promise.reject('missing field `path`');
    const err = await call().catch((e) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ code: 'io', message: 'missing field `path`' });
  });

  const passedOn: Array<[string, () => Promise<unknown>]> = [
    ['parentDir', () => api.parentDir('/a')],
    ['stateGet', () => api.stateGet()],
    ['stateLog', () => api.stateLog()],
    ['quickLaunchDetect', () => api.quickLaunchDetect()],
    ['transferPath', () => api.transferPath({ src: '/a', destDir: '/b', action: 'copy', overwrite: false })],
    ['transferPath remote', () => api.transferPath({ src: 'sftp://s/a', destDir: '/b', action: 'copy', overwrite: false })],
  ];

  it.each(passedOn)('%s passes a rejection on unchanged', async (_name, call) => {
    reply = () => Promise.reject(cmdError);
    await expect(call()).rejects.toBe(cmdError);
    reply = () => Promise.reject('plain text');
    await expect(call()).rejects.toBe('plain text');
  });

  it('searchDir on a remote folder fails without a call', async () => {
    const err = await api.searchDir('ftps://srv/a', 'q', false).catch((e) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ code: 'unsupported', message: 'remote recursive search not supported in v1' });
    expect(calls).toEqual([]);
  });

  it.each([
    ['watchSync', () => api.watchSync(['/a']), 'watch_sync_cmd failed'],
    ['wsSave', () => api.wsSave('one', ['/a']), 'ws_save_cmd failed'],
  ])('%s never fails and writes the error to the console', async (_name, call, text) => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    reply = () => Promise.reject(cmdError);
    await expect(call()).resolves.toBeUndefined();
    expect(spy).toHaveBeenCalledWith(text, cmdError);
  });
});

describe('transferPath', () => {
  const cases: Array<[string, Parameters<typeof api.transferPath>[0], string, Record<string, unknown>]> = [
    [
      'local to local',
      { src: '/a/x', destDir: '/b', action: 'copy', overwrite: false },
      'fs_transfer',
      { args: { src: '/a/x', destDir: '/b', action: 'copy', overwrite: false } },
    ],
    [
      'sftp source',
      { src: 'sftp://s/x', destDir: '/b', action: 'move', overwrite: false },
      'remote_transfer_cmd',
      { src: 'sftp://s/x', destDir: '/b', action: 'move' },
    ],
    [
      'sftp destination',
      { src: '/a/x', destDir: 'sftp://s/d', action: 'copy', overwrite: true },
      'remote_transfer_cmd',
      { src: '/a/x', destDir: 'sftp://s/d', action: 'copy' },
    ],
    [
      'ftp source',
      { src: 'ftp://s/x', destDir: '/b', action: 'copy', overwrite: false },
      'remote_transfer_cmd',
      { src: 'ftp://s/x', destDir: '/b', action: 'copy' },
    ],
    [
      'webdavs destination',
      { src: '/a/x', destDir: 'webdavs://s/d', action: 'move', overwrite: false },
      'remote_transfer_cmd',
      { src: '/a/x', destDir: 'webdavs://s/d', action: 'move' },
    ],
    [
      'ftps source',
      { src: 'ftps://s/x', destDir: '/b', action: 'copy', overwrite: false },
      'remote_transfer_cmd',
      { src: 'ftps://s/x', destDir: '/b', action: 'copy' },
    ],
  ];

  it.each(cases)('%s', async (_name, args, cmd, sent) => {
    reply = async () => ({ dest: '/b/x' });
    await expect(api.transferPath(args)).resolves.toEqual({ dest: '/b/x' });
    expect(calls).toEqual([{ cmd, args: sent }]);
  });
});

describe('ApiError.wrap', () => {
  it.each([
    ['command error', { code: 'notFound', message: 'path not found' }, 'notFound', 'path not found'],
    ['code without message', { code: 'x' }, 'x', 'x'],
    ['code with null message', { code: 'x', message: null }, 'x', 'x'],
    ['code with empty message', { code: 'x', message: '' }, 'x', ''],
    ['plain text', 'disk full', 'io', 'disk full'],
    ['shell text', 'unknown command `nope`', 'io', 'unknown command `nope`'],
    ['object without code', { message: 'm' }, 'io', '[object Object]'],
    ['null', null, 'io', 'null'],
    ['undefined', undefined, 'io', 'undefined'],
    ['number', 42, 'io', '42'],
    ['script error', new TypeError('boom'), 'io', 'TypeError: boom'],
  ])('%s', (_name, value, code, message) => {
    const e = ApiError.wrap(value);
    expect(e).toBeInstanceOf(ApiError);
    expect(e).toBeInstanceOf(Error);
    expect(e.code).toBe(code);
    expect(e.message).toBe(message);
  });

  it('an ApiError wraps to the same code and message', () => {
    const e = ApiError.wrap(new ApiError('unsupported', 'no'));
    expect([e.code, e.message]).toEqual(['unsupported', 'no']);
  });
});

describe('remote addresses', () => {
  it.each([
    ['sftp://srv/a', 'sftp'],
    ['ftp://srv/a', 'ftp'],
    ['ftps://srv/a', 'ftp'],
    ['webdav://srv/a', 'webdav'],
    ['webdavs://srv/a', 'webdav'],
    ['/home/a', null],
    ['C:\\work', null],
    ['SFTP://srv/a', null],
    ['sftp:/srv', null],
    ['http://srv/a', null],
    ['', null],
  ])('%s', (path, kind) => {
    expect(backendKindOf(path)).toBe(kind);
    expect(isRemote(path)).toBe(kind !== null);
  });

  it('the prefix table and the SFTP prefix', () => {
    expect(api.REMOTE_SCHEMES.map(([p]) => p)).toEqual(['sftp://', 'ftp://', 'ftps://', 'webdav://', 'webdavs://']);
    expect(api.SFTP_SCHEME).toBe('sftp://');
  });
});

describe('listings asked for ahead of their pane', () => {
  const listing = (path: string) => ({ path, entries: [], truncated: false, total: 0, readMs: 0 });

  it('the first listDir with the same arguments takes the early reply; others ask again', async () => {
    reply = async () => listing('/a');
    api.prefetchListDir('/a', false, 'name', 'asc');
    api.prefetchListDir('/a', false, 'name', 'asc');
    expect(fake.argsOf('list_dir_cmd')).toHaveLength(1);
    await expect(api.listDir('/a', false, 'name', 'asc')).resolves.toEqual(listing('/a'));
    expect(fake.argsOf('list_dir_cmd')).toHaveLength(1);
    // Taken once: the next load of the same folder is a fresh listing.
    await api.listDir('/a', false, 'name', 'asc');
    // Another sort is another listing.
    api.prefetchListDir('/a', false, 'name', 'asc');
    await api.listDir('/a', false, 'size', 'asc');
    expect(fake.argsOf('list_dir_cmd').map((a) => a.sortBy)).toEqual(['name', 'name', 'name', 'size']);
  });

  it('a failed early listing fails the load that takes it, as ApiError', async () => {
    reply = async () => Promise.reject({ code: 'notFound', message: 'path not found' });
    api.prefetchListDir('/gone', true, 'name', 'asc');
    await new Promise((r) => setTimeout(r, 0));
    const failure = await api.listDir('/gone', true, 'name', 'asc').catch((e) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure.code).toBe('notFound');
    expect(fake.argsOf('list_dir_cmd')).toHaveLength(1);
  });

  it('one not taken within ten seconds is dropped', async () => {
    vi.useFakeTimers();
    try {
      reply = async () => listing('/late');
      api.prefetchListDir('/late', false, 'name', 'asc');
      vi.advanceTimersByTime(10_001);
      await api.listDir('/late', false, 'name', 'asc');
      expect(fake.argsOf('list_dir_cmd')).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
