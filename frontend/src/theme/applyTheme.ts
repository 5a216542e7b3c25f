import { getLang, setLang } from '../i18n/i18n';
import { setLightRoot, systemPrefersDark } from './scheme';

export interface ThemePrefs {
  theme?: string | null;
  lang?: string | null;
}

/** "light" or "dark" as chosen; any other choice follows the system (light where it cannot be asked). */
export function effectiveTheme(theme: string | null | undefined): 'light' | 'dark' {
  if (theme === 'light' || theme === 'dark') return theme;
  return systemPrefersDark() ? 'dark' : 'light';
}

/** Applies the preferences' theme to the root element and their language to the page. */
export function applyTheme(prefs: ThemePrefs): void {
  setLightRoot(effectiveTheme(prefs.theme) === 'light');
  const lang = prefs.lang === 'zh' ? 'zh' : 'en';
  if (lang !== getLang()) setLang(lang);
}
