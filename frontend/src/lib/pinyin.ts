// The pinyin converter is large and only needed once a listed name holds
// Chinese characters, so it is fetched on first use as its own asset, once
// for the page; every pane shares it.
import type { PinyinConverter } from './typeAhead';

let loading: Promise<PinyinConverter> | undefined;

type PinyinFn = (text: string, options: { toneType: 'none'; type: 'array' }) => unknown;

/** One character to [its first syllable], or to [the character] when there is none. */
export function converterOf(pinyin: PinyinFn): PinyinConverter {
  return (ch) => {
    const out = pinyin(ch, { toneType: 'none', type: 'array' });
    return Array.isArray(out) && out.length > 0 ? [String(out[0])] : [ch];
  };
}

const unconverted: PinyinConverter = (ch) => [ch];

/**
 * The converter; the first call starts loading the library, later calls
 * share that load. When it cannot be loaded, characters stay themselves.
 */
export function loadPinyin(): Promise<PinyinConverter> {
  loading ??= import('pinyin-pro').then(
    (m) => converterOf(m.pinyin as unknown as PinyinFn),
    (e) => {
      console.warn('pinyin-pro load failed', e);
      return unconverted;
    },
  );
  return loading;
}
