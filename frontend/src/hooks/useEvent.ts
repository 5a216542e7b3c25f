import { useEffect, useRef } from 'react';
import { listen } from '../api/shell';

/**
 * Hears a bridge event while the component is mounted; the latest handler
 * is called. A failure to subscribe is written to the console as
 * "<event> listen failed" and the component carries on without the event.
 */
export function useBridgeEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    listen<T>(event, (e) => latest.current(e.payload)).then(
      (unsubscribe) => {
        if (gone) unsubscribe();
        else off = unsubscribe;
      },
      (e) => console.error(`${event} listen failed`, e),
    );
    return () => {
      gone = true;
      off?.();
    };
  }, [event]);
}
