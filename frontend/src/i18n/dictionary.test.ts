import { describe, expect, it } from 'vitest';
import { DICTIONARY } from './dictionary';

const table: Readonly<Record<string, readonly [string, string]>> = DICTIONARY;
const keys = Object.keys(table);
const holes = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('the dictionary', () => {
  it('holds 349 keys in these groups', () => {
    const groups: Record<string, number> = {};
    for (const k of keys) groups[k.split('.')[0]] = (groups[k.split('.')[0]] ?? 0) + 1;
    expect(keys).toHaveLength(349);
    expect(groups).toEqual({
      app: 2,
      nav: 5,
      path: 1,
      filter: 1,
      sort: 4,
      view: 18,
      settings: 22,
      col: 7,
      side: 6,
      remote: 29,
      fav: 4,
      menu: 7,
      ctx: 2,
      type: 2,
      status: 4,
      empty: 2,
      preview: 4,
      ledger: 6,
      tpl: 7,
      ql: 19,
      color: 15,
      err: 28,
      sc: 12,
      group: 10,
      search: 4,
      update: 13,
      clip: 10,
      sel: 1,
      win: 3,
      layout: 5,
      pane: 1,
      drive: 6,
      batch: 40,
      common: 5,
      shelf: 11,
      sync: 30,
      tray: 3,
    });
  });

  it('gives every key a Chinese and an English text with the same placeholders', () => {
    const names = new Set<string>();
    for (const [key, [zh, en]] of Object.entries(table)) {
      expect(zh.trim(), key).not.toBe('');
      expect(en.trim(), key).not.toBe('');
      expect(holes(zh), key).toEqual(holes(en));
      for (const n of holes(en)) names.add(n);
    }
    expect([...names].sort()).toEqual(
      [
        'count',
        'name',
        'fail',
        'done',
        'dir',
        'query',
        'conflict',
        'ms',
        'filter',
        'path',
        'action',
        'combo',
        'version',
        'percent',
        'error',
        'mode',
        'invalid',
        'ok',
        'unchanged',
        'copyLtr',
        'copyRtl',
        'deleteL',
        'deleteR',
        'skip',
      ].sort(),
    );
  });

  it('has the same text in both languages only for the product name and the Total Commander scheme', () => {
    const same = keys.filter((k) => table[k][0] === table[k][1]);
    expect(same).toEqual(['app.title', 'settings.keymap.tc']);
  });

  // Keys the page builds from a prefix and a value it receives or chooses.
  it.each([
    [
      'err.',
      [
        'notFound',
        'permission',
        'nameTooLong',
        'invalidPath',
        'notADir',
        'timeout',
        'io',
        'badRule',
        'badPlan',
        'connNotFound',
        'duplicateName',
        'invalidName',
        'invalidHost',
        'invalidPort',
        'invalidUser',
        'invalidAuth',
        'invalidKeyPath',
        'auth',
        'connect',
        'hostKey',
        'destExists',
        'unsupported',
        'badDirection',
        'shelfFull',
        'disabled',
      ],
    ],
    ['view.group.', ['none', 'kind', 'date', 'ext']],
    ['settings.theme.', ['system', 'light', 'dark']],
    ['batch.kind.', ['replace', 'insert', 'number', 'case']],
    ['batch.status.', ['ok', 'unchanged', 'conflict', 'invalid']],
    ['sync.act.', ['copyLtr', 'copyRtl', 'deleteL', 'deleteR']],
    ['sync.reason.', ['missing', 'newer', 'extra']],
    ['layout.', ['one', 'two', 'three', 'grid']],
    ['drive.', ['fixed', 'home', 'removable', 'network', 'cdrom', 'ramdisk']],
    ['color.kind', ['Ext', 'Hidden', 'Readonly', 'Path']],
    ['tray.', ['settings', 'checkUpdates', 'quit']],
  ])('has a text for every value after %j', (prefix, values) => {
    for (const v of values) expect(keys, prefix + v).toContain(prefix + v);
  });

  it('has no text for the error codes that show the generic failure', () => {
    for (const code of [
      'intoSelf',
      'invalidEntry',
      'duplicate',
      'groupFull',
      'folderViewFull',
      'sameDir',
      'overlap',
      'truncated',
      'invalidKind',
    ]) {
      expect(keys).not.toContain(`err.${code}`);
    }
  });
});

// Every key written out in the page's own code is in the dictionary (the
// type checker refuses others in translate; this also covers translateKey
// and keys handed around as data).
const sources = import.meta.glob<string>(['/src/**/*.{ts,tsx}', '!/src/**/*.test.{ts,tsx}', '!/src/i18n/dictionary.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

describe('keys the code uses', () => {
  const used = new Map<string, string>();
  for (const [file, text] of Object.entries(sources)) {
    for (const m of text.matchAll(/\b(?:translate|translateKey|t)\(\s*'([^']+)'/g)) used.set(m[1], file);
    for (const m of text.matchAll(/\b(?:i18nKey|labelKey|textKey)\s*[:=]\s*'([^']+)'/g)) used.set(m[1], file);
  }

  it('are found', () => {
    expect(used.size).toBeGreaterThan(10);
  });

  it('all have texts', () => {
    const missing = [...used].filter(([key]) => !Object.prototype.hasOwnProperty.call(table, key));
    expect(missing).toEqual([]);
  });
});
