import { describe, expect, it } from 'vitest';
import { setLang } from '../i18n/i18n';
import { backgroundMenuActions, isFavoritePath, itemMenuActions } from './menuActions';

const launchers = [
  { id: 'code', name: 'Code', scope: 'both' },
  { id: 'term', name: 'Terminal', scope: 'dir' },
  { id: 'view', name: 'Viewer', scope: 'file' },
];
const groups = [{ id: 'sg-1', name: 'Work' }];

describe('menu actions', () => {
  it('an entry: reveal, preview for files, copy path, the favourite, fitting launchers, groups', () => {
    setLang('en');
    expect(itemMenuActions({ isDir: false }, false, launchers, groups)).toEqual([
      { action: 'reveal', label: 'Show in Explorer' },
      { action: 'preview', label: 'Preview' },
      { action: 'copyPath', label: 'Copy path' },
      { action: 'fav', label: 'Add to favorites' },
      { action: 'openWith:code', label: 'Open with Code' },
      { action: 'openWith:view', label: 'Open with Viewer' },
      { action: 'groupAdd:sg-1', label: 'Add to "Work"' },
    ]);
    expect(itemMenuActions({ isDir: true }, true, launchers, []).map((a) => a.action)).toEqual([
      'reveal',
      'copyPath',
      'unfav',
      'openWith:code',
      'openWith:term',
    ]);
  });

  it('the free area: paste, the folder favourite, template, refresh, folder launchers, groups', () => {
    setLang('zh');
    expect(backgroundMenuActions(true, launchers, groups)).toEqual([
      { action: 'paste', label: '粘贴' },
      { action: 'unfav', label: '从收藏移除当前文件夹' },
      { action: 'newFromTemplate', label: '从模板新建' },
      { action: 'refresh', label: '刷新' },
      { action: 'openWith:code', label: '用 Code 打开' },
      { action: 'openWith:term', label: '用 Terminal 打开' },
      { action: 'groupAdd:sg-1', label: '添加到「Work」' },
    ]);
    setLang('en');
  });

  it('favourites match ignoring case', () => {
    expect(isFavoritePath([{ path: 'C:\\Data' }], 'c:\\data')).toBe(true);
    expect(isFavoritePath([{ path: '/a' }], '/a/b')).toBe(false);
  });
});
