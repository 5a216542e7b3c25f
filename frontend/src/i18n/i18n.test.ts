import { afterEach, describe, expect, it } from 'vitest';
import { DICTIONARY } from './dictionary';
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

  it('every key has both texts with the same placeholders', () => {
    const holes = (t: string) => [...t.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const [key, [zh, en]] of Object.entries(DICTIONARY)) {
      expect(zh, key).not.toBe('');
      expect(en, key).not.toBe('');
      expect(holes(zh), key).toEqual(holes(en));
    }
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
