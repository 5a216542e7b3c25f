// The current language of this page and the lookup of texts in it.
import { DICTIONARY, type TextKey, type Texts } from './dictionary';

export type { TextKey } from './dictionary';

export type Lang = string;
type Listener = () => void;

let current: Lang = 'en';
const listeners = new Set<Listener>();

export function getLang(): Lang {
  return current;
}

/**
 * Stores the language, mirrors it into the root element's data-lang and calls
 * every subscriber in subscription order, also when the value is unchanged.
 */
export function setLang(lang: Lang): void {
  current = lang;
  if (typeof document !== 'undefined' && document.documentElement) {
    document.documentElement.setAttribute('data-lang', lang);
  }
  for (const l of [...listeners]) l();
}

/** Adds a subscriber; the returned function removes it again. */
export function subscribe(listener: Listener): () => void {
  // A wrapper keeps two subscriptions of one function apart.
  const entry = () => listener();
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

export const LanguageStore = { get: getLang, set: setLang, subscribe };

export type TextVars = Record<string, unknown> | null | undefined;

/**
 * The text of key in the current language ("zh" picks Chinese, any other
 * value English); each entry of vars, in order, replaces every "{name}" of
 * the text so far.
 */
export function translate(key: TextKey, vars?: TextVars): string {
  return translateKey(key, vars);
}

/**
 * translate for a key built at run time ("err." + code and the like): a key
 * the dictionary lacks shows as itself, its placeholders still filled.
 */
export function translateKey(key: string, vars?: TextVars): string {
  const table: Readonly<Record<string, Texts>> = DICTIONARY;
  const texts = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  let text = texts ? (current === 'zh' ? texts[0] : texts[1]) : key;
  if (vars) {
    // split/join, not replace: a value holding "$&" or "$1" stays as written.
    for (const [name, value] of Object.entries(vars)) {
      text = text.split(`{${name}}`).join(String(value));
    }
  }
  return text;
}

/** Whether the dictionary holds a key built at run time. */
export function hasText(key: string): key is TextKey {
  return Object.prototype.hasOwnProperty.call(DICTIONARY, key);
}
