// Typing the first letters of a name selects the next entry that starts with
// them; Chinese names also match by their pinyin syllables or initials.

/** One character to its syllables; the first is used. */
export type PinyinConverter = (ch: string) => string[];

export interface TypeAheadKey {
  name: string;
  lower: string;
  full: string;
  initials: string;
  hasPinyin: boolean;
}

export interface TypeAheadState {
  query: string;
  lastKey: string;
  /** Milliseconds of a monotonic clock. */
  at: number;
}

export const TYPE_AHEAD_IDLE: TypeAheadState = { query: '', lastKey: '', at: 0 };

/** Keys typed further apart than this start a new query. */
export const TYPE_AHEAD_BUFFER_MS = 1000;

export function isChineseChar(ch: string): boolean {
  const c = ch.codePointAt(0) ?? 0;
  return (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff);
}

// The same ranges as isChineseChar: both lie inside the basic plane, so no
// half of a surrogate pair can match.
const CHINESE = /[\u3400-\u4dbf\u4e00-\u9fff]/;

export function hasChinese(text: string): boolean {
  return CHINESE.test(text);
}

/** The key of one name; without a converter, or without Chinese characters, no pinyin. */
export function typeAheadKey(name: string, convert: PinyinConverter | null): TypeAheadKey {
  const lower = name.toLowerCase();
  if (!convert || !hasChinese(name)) return { name, lower, full: '', initials: '', hasPinyin: false };
  let full = '';
  let initials = '';
  for (const ch of name) {
    if (isChineseChar(ch)) {
      const syllable = (convert(ch)[0] || ch).toLowerCase();
      full += syllable;
      initials += [...syllable][0] ?? '';
    } else {
      const l = ch.toLowerCase();
      full += l;
      initials += l;
    }
  }
  return { name, lower, full, initials, hasPinyin: true };
}

export function pinyinKeys(names: readonly string[], convert: PinyinConverter | null): TypeAheadKey[] {
  return names.map((n) => typeAheadKey(n, convert));
}

function matches(key: TypeAheadKey, q: string): boolean {
  return key.lower.startsWith(q) || (key.hasPinyin && (key.full.startsWith(q) || key.initials.startsWith(q)));
}

/** The first key after `from` (wrapping, `from` itself last) that starts with q; -1 for none. */
export function findTypeAhead(keys: readonly TypeAheadKey[], q: string, from: number): number {
  const n = keys.length;
  if (n === 0) return -1;
  const start = Math.min(Math.max(from, -1) + 1, n);
  for (let k = 0; k < n; k++) {
    const i = (start + k) % n;
    if (matches(keys[i], q)) return i;
  }
  return -1;
}

/**
 * One key press: the new state and the entry it selects (-1 for none, in
 * which case the state keeps its query and only takes the time).
 */
export function typeAheadStep(
  state: TypeAheadState,
  key: string,
  now: number,
  keys: readonly TypeAheadKey[],
  current: number,
): { state: TypeAheadState; index: number } {
  const k = key.toLowerCase();
  const buffer = now - state.at > TYPE_AHEAD_BUFFER_MS ? '' : state.query;
  if (buffer === k && [...k].length === 1) {
    // The same key again: the next entry starting with it.
    return { state: { query: k, lastKey: k, at: now }, index: findTypeAhead(keys, k, current) };
  }
  const longer = findTypeAhead(keys, buffer + k, current);
  if (longer >= 0) return { state: { query: buffer + k, lastKey: k, at: now }, index: longer };
  const fresh = findTypeAhead(keys, k, current);
  if (fresh >= 0) return { state: { query: k, lastKey: k, at: now }, index: fresh };
  return { state: { ...state, at: now }, index: -1 };
}
