import { describe, expect, it } from 'vitest';
import { converterOf } from './pinyin';
import {
  findTypeAhead,
  hasChinese,
  isChineseChar,
  pinyinKeys,
  TYPE_AHEAD_IDLE,
  typeAheadKey,
  typeAheadStep,
  type PinyinConverter,
  type TypeAheadState,
} from './typeAhead';

// A converter for the few characters the tests use.
const SYLLABLES: Record<string, string> = { 北: 'bei', 京: 'jing', 上: 'shang', 海: 'hai', 㐀: 'qiu' };
const convert: PinyinConverter = (ch) => [SYLLABLES[ch] ?? ch];

describe('pinyin keys', () => {
  it.each([
    ['北京', { lower: '北京', full: 'beijing', initials: 'bj', hasPinyin: true }],
    ['Top上海2', { lower: 'top上海2', full: 'topshanghai2', initials: 'topsh2', hasPinyin: true }],
    // U+3400 is in the first block; U+F900 (a compatibility ideograph) is not Chinese here.
    ['㐀x', { lower: '㐀x', full: 'qiux', initials: 'qx', hasPinyin: true }],
    ['\uf900', { lower: '\uf900', full: '', initials: '', hasPinyin: false }],
    ['Apple', { lower: 'apple', full: '', initials: '', hasPinyin: false }],
  ])('%s', (name, want) => {
    expect(typeAheadKey(name, convert)).toEqual({ name, ...want });
  });

  it('a name holds Chinese exactly when one of its characters is Chinese', () => {
    // Each end of both ranges, the characters just outside them, and
    // characters beyond the basic plane, whose halves lie outside too.
    const chars = ['\u33ff', '\u3400', '\u4dbf', '\u4dc0', '\u4dff', '\u4e00', '\u9fff', '\ua000', '\u{20000}', '\u{2a6df}', 'a'];
    for (const ch of chars) {
      expect(hasChinese(`x${ch}y`), ch).toBe(isChineseChar(ch));
      expect(hasChinese(ch), ch).toBe(isChineseChar(ch));
    }
    expect(chars.filter((ch) => hasChinese(ch))).toEqual(['\u3400', '\u4dbf', '\u4e00', '\u9fff']);
  });

  it('without a converter no name has pinyin', () => {
    expect(pinyinKeys(['北京'], null)).toEqual([{ name: '北京', lower: '北京', full: '', initials: '', hasPinyin: false }]);
  });

  it('the library converter takes the first syllable, else the character', () => {
    const c = converterOf((t) => (t === '行' ? ['xing', 'hang'] : t === '?' ? [] : 'no list'));
    expect([c('行'), c('?'), c('x')]).toEqual([['xing'], ['?'], ['x']]);
  });
});

describe('type-ahead', () => {
  const keys = pinyinKeys(['apple', 'avocado', 'banana', '北京', '上海'], convert);

  it('finds after the current entry, wrapping, the current one last', () => {
    expect(findTypeAhead(keys, 'a', -1)).toBe(0);
    expect(findTypeAhead(keys, 'a', 0)).toBe(1);
    expect(findTypeAhead(keys, 'a', 1)).toBe(0);
    expect(findTypeAhead(keys, 'banana', 2)).toBe(2);
    expect(findTypeAhead(keys, 'x', 0)).toBe(-1);
    expect(findTypeAhead([], 'a', -1)).toBe(-1);
    expect(findTypeAhead(keys, 'a', 99)).toBe(0);
  });

  /** Types the keys at the given times from the current entry; the selected entries after each. */
  function type(presses: Array<[string, number]>, start = -1) {
    let state: TypeAheadState = TYPE_AHEAD_IDLE;
    let current = start;
    const seen: number[] = [];
    for (const [key, at] of presses) {
      const r = typeAheadStep(state, key, at, keys, current);
      state = r.state;
      if (r.index >= 0) current = r.index;
      seen.push(r.index);
    }
    return { seen, state };
  }

  it.each([
    [
      'a three times cycles apple, avocado, apple',
      [
        ['a', 5000],
        ['a', 5100],
        ['a', 5200],
      ],
      [0, 1, 0],
    ],
    [
      'a then v is avocado',
      [
        ['a', 5000],
        ['v', 5100],
      ],
      [0, 1],
    ],
    [
      'after more than a second the buffer starts again',
      [
        ['a', 5000],
        ['v', 6200],
      ],
      [0, -1],
    ],
    [
      'bj and beijing select 北京',
      [
        ['b', 5000],
        ['j', 5050],
      ],
      [2, 3],
    ],
    ['beijing spelt out', [...'beijing'].map((k, i) => [k, 5000 + i * 10] as [string, number]), [2, 3, 3, 3, 3, 3, 3]],
    ['s selects 上海', [['s', 5000]], [4]],
    [
      'upper case is the same key',
      [
        ['A', 5000],
        ['V', 5100],
      ],
      [0, 1],
    ],
    ['a letter that matches nothing leaves the selection', [['x', 5000]], [-1]],
    [
      'a fresh start when the longer query fails',
      [
        ['b', 5000],
        ['a', 5100],
      ],
      [2, 2],
    ],
  ] as Array<[string, Array<[string, number]>, number[]]>)('%s', (_name, presses, want) => {
    expect(type(presses).seen).toEqual(want);
  });

  it('no match keeps the query and takes only the time', () => {
    const { state } = type([
      ['a', 5000],
      ['x', 5100],
    ]);
    expect(state).toEqual({ query: 'a', lastKey: 'a', at: 5100 });
  });
});
