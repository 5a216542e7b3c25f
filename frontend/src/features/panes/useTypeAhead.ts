// The type-ahead keys of the shown entries, built once per change of the
// entries; pinyin is added once the converter has loaded, and only when a
// shown name holds a Chinese character.
import { useCallback, useEffect, useRef } from 'react';
import {
  hasChinese,
  pinyinKeys,
  TYPE_AHEAD_IDLE,
  typeAheadKey,
  typeAheadStep,
  type PinyinConverter,
  type TypeAheadKey,
  type TypeAheadState,
} from '../../lib/typeAhead';

export function useTypeAhead(names: readonly string[], loadPinyin: () => Promise<PinyinConverter>) {
  const keys = useRef<TypeAheadKey[]>([]);
  const state = useRef<TypeAheadState>(TYPE_AHEAD_IDLE);

  useEffect(() => {
    let live = true;
    keys.current = pinyinKeys(names, null);
    if (names.some(hasChinese)) {
      loadPinyin().then(
        (convert) => {
          // Entries that changed in between have keys of their own by now.
          if (live) keys.current = keys.current.map((k) => (k.hasPinyin ? k : typeAheadKey(k.name, convert)));
        },
        () => {},
      );
    }
    return () => {
      live = false;
    };
  }, [names, loadPinyin]);

  /** One typed key: the entry it selects, or -1. */
  const step = useCallback((key: string, current: number): number => {
    const r = typeAheadStep(state.current, key, performance.now(), keys.current, current);
    state.current = r.state;
    return r.index;
  }, []);

  const reset = useCallback(() => {
    state.current = TYPE_AHEAD_IDLE;
  }, []);

  return { step, reset };
}
