import { useEffect, useState } from 'react';
import { appWindow } from '../api/shell';

/** The window's maximised state, asked at start and after every resize; also marks the document. */
export function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let live = true;
    const ask = () =>
      appWindow.isMaximized().then(
        (m) => {
          if (!live) return;
          document.documentElement.classList.toggle('maximized', m);
          setMaximized(m);
        },
        () => {},
      );
    void ask();
    let off: (() => void) | null = null;
    appWindow
      .onResized(() => void ask())
      .then(
        (u) => (live ? (off = u) : u()),
        (e) => console.error('onResized listen failed', e),
      );
    return () => {
      live = false;
      off?.();
    };
  }, []);
  return maximized;
}
