import { afterEach, describe, expect, it, vi } from 'vitest';
import { listDir, listDirAfterHead, takeHead } from '../api/backend';
import { installFakeTransport } from '../test/fakeTransport';
import { pendingReplies } from '../test/pending';
import { boot } from './boot';

afterEach(() => vi.restoreAllMocks());

const drives = [{ root: '/home/u', kind: 'home', label: 'Home', totalBytes: 0, freeBytes: 0 }];

describe('boot', () => {
  it('asks for the state and the drives together, then lists each restored folder once, as its pane will', async () => {
    const held = pendingReplies(['state_get_cmd', 'list_drives_cmd']);
    const fake = installFakeTransport(held.answer);
    try {
      const started = boot();
      // Both are under way before either is answered.
      expect(fake.calls.map((c) => c.cmd)).toEqual(['state_get_cmd', 'list_drives_cmd']);
      held.of('list_drives_cmd')[0].resolve(drives);
      held.of('state_get_cmd')[0].resolve({
        prefs: { showHidden: true, sortBy: 'size', sortDir: 'desc' },
        workspace: { layout: 'three', panes: [{ path: '/data' }, { path: '/data' }, { path: '/srv' }] },
        folderViews: { '/srv': { sortBy: 'mtime', sortDir: 'asc' } },
      });
      const result = await started;
      expect(result.drives).toEqual(drives);
      expect(fake.argsOf('list_dir_cmd')).toEqual([
        { path: '/data', showHidden: true, sortBy: 'size', sortDir: 'desc' },
        { path: '/srv', showHidden: true, sortBy: 'mtime', sortDir: 'asc' },
      ]);
      // The pane's own load takes the listing already asked for.
      void listDir('/srv', true, 'mtime', 'asc');
      expect(fake.argsOf('list_dir_cmd')).toHaveLength(2);
    } finally {
      fake.uninstall();
    }
  });

  it('takes the first rows of a listing read ahead in place of asking for it early; a head that fails is none', async () => {
    const fake = installFakeTransport(async (cmd) => {
      if (cmd === 'list_drives_cmd') return drives;
      if (cmd === 'state_get_cmd')
        return { workspace: { layout: 'three', panes: [{ path: '/data' }, { path: '/srv' }, { path: '/var' }] } };
      return null;
    });
    const head = { path: '/data', entries: [], truncated: false, total: 0, readMs: 1 };
    fake.head = async (args) => {
      if (args.path === '/srv') throw 'gone';
      return args.path === '/data' ? head : null;
    };
    try {
      await boot();
      const asked = (path: string) => ({ path, showHidden: false, sortBy: 'name', sortDir: 'asc' });
      expect(fake.heads).toEqual([asked('/data'), asked('/srv'), asked('/var')]);
      expect(fake.argsOf('list_dir_cmd')).toEqual([asked('/srv'), asked('/var')]);
      // Every pane that starts there takes it, until a whole listing asked for after it is in.
      expect(takeHead('/data', false, 'name', 'asc')).toBe(head);
      expect(takeHead('/data', false, 'name', 'asc')).toBe(head);
      expect(takeHead('/data', false, 'name', 'desc')).toBeNull();
      expect(takeHead('/srv', false, 'name', 'asc')).toBeNull();
      await listDirAfterHead('/data', false, 'name', 'asc');
      expect(fake.argsOf('list_dir_cmd')).toEqual([asked('/srv'), asked('/var'), asked('/data')]);
      expect(takeHead('/data', false, 'name', 'asc')).toBeNull();
    } finally {
      fake.uninstall();
    }
  });

  it('reads a failed state as nothing stored and failed drives as none, and still lists the fallback folder', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = installFakeTransport(async (cmd) => {
      if (cmd === 'state_get_cmd') throw 'state unreadable';
      if (cmd === 'list_drives_cmd') throw { code: 'io', message: 'no drives' };
      return null;
    });
    try {
      await expect(boot()).resolves.toEqual({ stored: null, drives: [] });
      expect(console.error).toHaveBeenCalledTimes(2);
      expect(fake.argsOf('list_dir_cmd').map((a) => a.path)).toEqual(['C:\\']);
    } finally {
      fake.uninstall();
    }
  });
});
