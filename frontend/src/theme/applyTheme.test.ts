import { afterEach, describe, expect, it, vi } from 'vitest';
import { getLang, setLang, subscribe } from '../i18n/i18n';
import { applyTheme, effectiveTheme } from './applyTheme';

// matchMedia as the page would see it with the system in dark or light mode.
function systemDark(dark: boolean | null) {
  if (dark === null) vi.stubGlobal('matchMedia', undefined);
  else vi.stubGlobal('matchMedia', (q: string) => ({ matches: dark && q.includes('dark'), addEventListener() {} }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.className = '';
  setLang('en');
});

describe('applyTheme', () => {
  it.each([
    ['light', false, true],
    ['light', true, true],
    ['dark', false, false],
    ['dark', true, false],
    ['system', true, false],
    ['system', false, true],
    ['', true, false],
    [null, false, true],
  ])('theme %j with a dark system %s: light class %s', (theme, dark, light) => {
    systemDark(dark);
    applyTheme({ theme, lang: 'en' });
    expect(document.documentElement.classList.contains('light')).toBe(light);
  });

  it('without a colour-scheme query "system" is light', () => {
    systemDark(null);
    expect(effectiveTheme('system')).toBe('light');
    document.documentElement.classList.add('other');
    applyTheme({ theme: 'dark' });
    expect(document.documentElement.className).toBe('other');
  });

  it('sets the language only when it changes: zh for "zh", en for every other value', () => {
    systemDark(false);
    const calls = vi.fn();
    const off = subscribe(calls);
    applyTheme({ theme: 'light', lang: 'zh' });
    applyTheme({ theme: 'light', lang: 'zh' });
    expect(getLang()).toBe('zh');
    applyTheme({ theme: 'light', lang: 'fr' });
    expect(getLang()).toBe('en');
    applyTheme({ theme: 'light', lang: null });
    off();
    expect(calls).toHaveBeenCalledTimes(2);
  });
});
