import { afterEach, describe, expect, it } from 'vitest';
import { errorText } from './errorText';
import { setLang } from './i18n';

afterEach(() => setLang('en'));

describe('errorText', () => {
  it.each([
    ['en', 'notFound', 'whatever', 'Path not found — it may have been moved or deleted'],
    ['zh', 'notFound', 'whatever', '路径不存在，可能已被移动或删除'],
    ['en', 'intoSelf', 'x', 'Operation failed (x)'],
    ['zh', 'intoSelf', 'x', '操作失败 (x)'],
    ['en', 'io', 'disk full', 'Operation failed'],
    ['en', 'toString', 'm', 'Operation failed (m)'],
    ['en', 'weird', '$& and $1 {x}', 'Operation failed ($& and $1 {x})'],
    ['en', '', '', 'Operation failed ()'],
  ])('%s: code %j with %j', (lang, code, message, text) => {
    setLang(lang);
    expect(errorText(code, message)).toBe(text);
  });
});
