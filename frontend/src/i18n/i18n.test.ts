import { afterEach, describe, expect, it } from 'vitest';
import { getLang, setLang, subscribe, translate, translateKey } from './i18n';

afterEach(() => setLang('en'));

describe('translate', () => {
  it('picks Chinese for "zh" and English for every other language', () => {
    expect(getLang()).toBe('en');
    expect(translate('tray.quit')).toBe('Quit');
    setLang('zh');
    expect(translate('tray.quit')).toBe('退出');
    setLang('fr');
    expect(translate('tray.quit')).toBe('Quit');
  });

  it('an unknown key shows as itself, placeholders still filled', () => {
    expect(translateKey('no.such.key')).toBe('no.such.key');
    expect(translateKey('hello {name}', { name: 'x' })).toBe('hello x');
    expect(translateKey('toString')).toBe('toString');
  });

  it('fills placeholders in entry order, leaving unknown ones', () => {
    expect(translate('shelf.emptySkip', { count: 0, fail: '' })).toBe('Added 0 item(s),  failed');
    expect(translate('shelf.emptySkip', { count: 3 })).toBe('Added 3 item(s), {fail} failed');
    expect(translateKey('{a}{b}', { a: '{b}', b: 'x' })).toBe('xx');
  });

  it('fills the count in both languages and keeps placeholders meant to be shown', () => {
    expect(translate('status.items', { count: 3 })).toBe('3 items');
    expect(translate('ql.argsHint')).toContain('{dir}');
    expect(translate('ql.argsHint')).toContain('{path}');
    setLang('zh');
    expect(translate('status.items', { count: 3 })).toBe('3 项');
  });

  it('inserts values as written, never as replacement patterns', () => {
    for (const value of ['$&', '$1', "$'", '$`', '$$', '$<name>']) {
      expect(translate('tpl.created', { name: value })).toBe(`Created ${value}`);
    }
    expect(translate('sc.conflict', { combo: 'Ctrl+$&', action: '{combo}' })).toBe('Ctrl+$& is already used by "{combo}"');
  });

  it('null or absent vars leave the text as it is', () => {
    expect(translate('tpl.created', null)).toBe('Created {name}');
    expect(translate('tpl.created')).toBe('Created {name}');
  });
});

describe('language store', () => {
  it('writes data-lang and calls subscribers in order, also for the same value', () => {
    const seen: string[] = [];
    const offA = subscribe(() => seen.push(`a:${getLang()}`));
    const offB = subscribe(() => seen.push(`b:${getLang()}`));
    setLang('zh');
    setLang('zh');
    offA();
    setLang('en');
    offB();
    setLang('zh');
    expect(seen).toEqual(['a:zh', 'b:zh', 'a:zh', 'b:zh', 'b:en']);
    expect(document.documentElement.getAttribute('data-lang')).toBe('zh');
  });
});
