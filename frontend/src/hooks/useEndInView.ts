import { useLayoutEffect, useState, type RefObject } from 'react';

/**
 * Keeps a row that scrolls sideways at its end whenever its content or size
 * changes, so its last items stay in view and the first give way; tells
 * whether the row's start is cut off.
 */
export function useEndInView(ref: RefObject<HTMLElement | null>, content: string) {
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const mark = () => setCut(el.scrollLeft > 0);
    const toEnd = () => {
      el.scrollLeft = el.scrollWidth;
      mark();
    };
    toEnd();
    el.addEventListener('scroll', mark, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(toEnd) : null;
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', mark);
      observer?.disconnect();
    };
  }, [ref, content]);
  return cut;
}
