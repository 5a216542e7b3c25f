import { afterEach, describe, expect, it } from 'vitest';
import { setLang } from '../i18n/i18n';
import { normaliseLayout, resizePanes, restoreWorkspace, syncSides, transferNote } from './workspace';

afterEach(() => setLang('en'));

const home = [{ root: '/home/u', kind: 'home' }];
const ws = (layout: string, ...paths: string[]) => ({ workspace: { layout, panes: paths.map((path) => ({ path })) } });

describe('restoreWorkspace', () => {
  it.each([
    ['saved paths in order, the rest filled with the first', ws('three', '/a', '/b'), home, 'three', ['/a', '/b', '/a']],
    ['an unknown layout counts as two', ws('five', '/a', '/b', '/c'), home, 'two', ['/a', '/b']],
    ['drive-letter paths drop out where roots start with "/"', ws('two', 'C:\\x', 'd:', '/b'), home, 'two', ['/b', '/b']],
    ['drive-letter paths stay elsewhere', ws('two', 'C:\\x', ''), [{ root: 'C:\\', kind: 'fixed' }], 'two', ['C:\\x', 'C:\\x']],
    ['no panes: the first usable recent', { ...ws('two'), recents: [{ path: 'E:\\old' }, { path: '/r' }] }, home, 'two', ['/r', '/r']],
    [
      'no recents: the first fixed drive',
      ws('one'),
      [
        { root: 'A:\\', kind: 'removable' },
        { root: 'C:\\', kind: 'fixed' },
      ],
      'one',
      ['C:\\'],
    ],
    ['no fixed drive: the first drive', ws('grid'), home, 'grid', ['/home/u', '/home/u', '/home/u', '/home/u']],
    ['nothing at all', null, [], 'two', ['C:\\', 'C:\\']],
    ['a state of the wrong shape', { workspace: { layout: 3, panes: 'x' }, recents: null } as never, home, 'two', ['/home/u', '/home/u']],
  ])('%s', (_name, state, drives, layout, panes) => {
    expect(restoreWorkspace(state, drives)).toEqual({ layout, panes });
  });
});

describe('layout changes', () => {
  it('grid to one keeps the first path; one to three fills with the active one', () => {
    expect(resizePanes(['/a', '/b', '/c', '/d'], 3, 'one')).toEqual({ paths: ['/a'], active: 0 });
    expect(resizePanes(['/a'], 0, 'three')).toEqual({ paths: ['/a', '/a', '/a'], active: 0 });
    expect(resizePanes(['/a', '/b'], 1, 'grid')).toEqual({ paths: ['/a', '/b', '/b', '/b'], active: 1 });
    expect(resizePanes([], 0, 'two')).toEqual({ paths: ['', ''], active: 0 });
    expect(normaliseLayout('grid')).toBe('grid');
  });
});

describe('syncSides', () => {
  it.each([
    [['/a', '/b'], 1, '/b', '/a'],
    [['', '/b', '/b', '/c'], 0, '/b', '/c'],
    [['/a', '/a'], 0, '/a', ''],
    [['', ''], 0, '', ''],
  ])('%j with active %d', (paths, active, left, right) => {
    expect(syncSides(paths, active)).toEqual({ left, right });
  });
});

describe('transferNote', () => {
  it('counts successes and failures in both languages', () => {
    expect(transferNote('copy', 2, 1)).toBe('Copied 2 item(s) · Operation failed ×1');
    expect(transferNote('move', 3, 0)).toBe('Cut 3 item(s)');
    setLang('zh');
    expect(transferNote('move', 0, 2)).toBe('已剪切 0 项 · 操作失败 ×2');
  });
});
