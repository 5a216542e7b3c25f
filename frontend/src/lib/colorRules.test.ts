import { describe, expect, it } from 'vitest';
import { matchColorRule, RULE_COLORS, ruleColorValue, type ColoredEntry } from './colorRules';

const file = (path: string, extra: Partial<ColoredEntry> = {}): ColoredEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  isDir: false,
  isHidden: false,
  readonly: false,
  ...extra,
});

describe('matchColorRule', () => {
  const rules = [
    { kind: 'ext', value: ' .LOG ', color: 'red' },
    { kind: 'path', value: 'Build ', color: 'blue' },
  ];

  it.each([
    ['the first matching rule wins', file('/src/build/x.log'), 'var(--c-red)'],
    ['a later rule matches what the first does not', file('/src/build/x.txt'), 'var(--c-blue)'],
    ['an extension rule never matches a folder', file('/tmp/a.log', { isDir: true }), null],
    ['a leading dot is no extension', file('/tmp/.log'), null],
    ['the extension is the part after the last dot', file('/tmp/x.log.gz'), null],
    ['no rule matches', file('/tmp/x.txt'), null],
  ])('%s', (_name, entry, colour) => {
    expect(matchColorRule(entry, rules)).toBe(colour);
  });

  it.each([
    ['hidden', file('/a/.x', { isHidden: true }), file('/a/x')],
    ['readonly', file('/a/x', { readonly: true }), file('/a/y')],
    ['path', file('/Work/Build/x'), file('/work/bld/x')],
  ])('kind %s', (kind, hit, miss) => {
    const rule = [{ kind, value: 'BUILD', color: 'teal' }];
    expect(matchColorRule(hit, rule)).toBe('var(--c-teal)');
    expect(matchColorRule(miss, rule)).toBeNull();
  });

  it('an unknown kind never matches, and no rules give null', () => {
    expect(matchColorRule(file('/a'), [{ kind: 'size', value: '', color: 'red' }])).toBeNull();
    expect(matchColorRule(file('/a'), [])).toBeNull();
  });

  it('a colour outside the palette is used as written', () => {
    expect(matchColorRule(file('/a/x.md'), [{ kind: 'ext', value: 'md', color: '#ff8800' }])).toBe('#ff8800');
  });
});

describe('the palette', () => {
  it('has eight names in order, each a rule-colour token', () => {
    expect(RULE_COLORS).toEqual(['red', 'orange', 'amber', 'green', 'blue', 'purple', 'teal', 'pink']);
    expect(RULE_COLORS.map(ruleColorValue)).toEqual(RULE_COLORS.map((c) => `var(--c-${c})`));
    expect(ruleColorValue('Red')).toBe('Red');
  });
});
