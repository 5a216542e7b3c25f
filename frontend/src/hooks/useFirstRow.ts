// The first row in view of a scrolled list, updated only when it changes, and
// within the scroll event itself so that the frame that shows a scroll also
// shows its rows.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

/**
 * The index of the first row at the scroller's position. A change of
 * `resetKey` after the first render scrolls back to the top.
 */
export function useFirstRow(scroller: RefObject<HTMLElement | null>, rowHeight: number, resetKey: unknown): number {
  const [first, setFirst] = useState(0);
  const seenKey = useRef(resetKey);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    if (seenKey.current !== resetKey) {
      seenKey.current = resetKey;
      el.scrollTop = 0;
    }
    const read = () => Math.floor(Math.max(0, el.scrollTop) / rowHeight);
    setFirst(read());
    const onScroll = () => {
      const next = read();
      flushSync(() => setFirst(next));
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => el.removeEventListener('scroll', onScroll);
  }, [scroller, rowHeight, resetKey]);
  return first;
}
