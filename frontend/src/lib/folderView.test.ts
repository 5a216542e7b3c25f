import { describe, expect, it } from 'vitest';
import { candidateFolders, folderKey, resolveFolderView, viewDefaults } from './folderView';

const defaults = { viewMode: 'details', sortBy: 'name', sortDir: 'asc', groupBy: 'none' };
const view = (fields: Record<string, string | null>) => ({ viewMode: null, sortBy: null, sortDir: null, groupBy: null, ...fields });

describe('folder keys and candidates', () => {
  it.each([
    ['C:\\Data\\Sub\\  ', 'c:\\data\\sub'],
    ['/Home/A', '/home/a'],
    ['sftp://Srv/x', 'sftp://srv/x'],
  ])('key of %j is %j', (text, key) => {
    expect(folderKey(text)).toBe(key);
  });

  it.each([
    ['C:\\Data\\Sub', ['c:\\data\\sub', 'c:\\data', 'c:']],
    ['C:\\', ['c:']],
    ['\\\\srv\\share\\d', ['\\\\srv\\share\\d', 'srv\\share\\d', 'srv\\share', 'srv']],
    ['/home/a/b', ['/home/a/b']],
    ['sftp://srv/a/b', ['sftp://srv/a/b']],
  ])('candidates of %j', (path, want) => {
    expect(candidateFolders(path)).toEqual(want);
  });
});

describe('resolveFolderView', () => {
  it('a parent folder view applies to a subfolder, field by field', () => {
    const views = { 'c:\\data': view({ sortBy: 'size', viewMode: 'icons' }), 'c:\\data\\sub': view({ viewMode: 'columns' }) };
    expect(resolveFolderView(views, 'C:\\Data\\Sub', defaults)).toEqual({ ...defaults, sortBy: 'size', viewMode: 'columns' });
    expect(resolveFolderView(views, 'C:\\Data\\Other\\Deep', defaults)).toEqual({ ...defaults, sortBy: 'size', viewMode: 'icons' });
  });

  it('a view stored for /home/a does not reach /home/a/b, but keys match ignoring case', () => {
    const views = { '/home/a': view({ sortBy: 'size' }) };
    expect(resolveFolderView(views, '/home/a/b', defaults)).toEqual(defaults);
    expect(resolveFolderView(views, '/HOME/A', defaults).sortBy).toBe('size');
    expect(resolveFolderView({ 'C:\\Data\\': view({ sortDir: 'desc' }) }, 'c:\\data', defaults).sortDir).toBe('desc');
  });

  it('no views, or none that apply, give the defaults', () => {
    expect(resolveFolderView(undefined, '/x', defaults)).toEqual(defaults);
    expect(resolveFolderView({ '/y': view({ sortBy: 'type' }) }, '/x', defaults)).toEqual(defaults);
  });

  it('the preferences give the defaults, details and no grouping where they are silent', () => {
    expect(viewDefaults({ sortBy: 'mtime', sortDir: 'desc' })).toEqual({
      viewMode: 'details',
      sortBy: 'mtime',
      sortDir: 'desc',
      groupBy: 'none',
    });
  });
});
