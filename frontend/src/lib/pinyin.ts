// The pinyin converter is large and only needed once a listed name holds
// Chinese characters, so it is fetched on first use as its own asset.

export type PinyinFn = (text: string, options?: Record<string, unknown>) => string;

let loading: Promise<PinyinFn | null> | undefined;

const CHINESE = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]/;

/** True when the text holds at least one Chinese character. */
export function hasChinese(text: string): boolean {
  return CHINESE.test(text);
}

/**
 * The converter, loaded once; null when loading failed, in which case names
 * stay unconverted.
 */
export function loadPinyin(): Promise<PinyinFn | null> {
  loading ??= import('pinyin-pro').then(
    (m) => m.pinyin as unknown as PinyinFn,
    (e) => {
      console.warn('pinyin-pro load failed', e);
      return null;
    },
  );
  return loading;
}
