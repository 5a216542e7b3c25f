// The columns view: the first column follows the pane's folder; a folder
// chosen in a column opens the next one, and a column's head drops the
// columns after it.
import { useCallback, useEffect } from 'react';
import { listDir } from '../../api/backend';
import type { Entry, Prefs } from '../../api/types';
import type { PaneFolder } from './usePaneFolder';
import type { PaneView } from './usePaneView';

export function usePaneColumns(p: PaneFolder, v: PaneView, prefs: Prefs) {
  const { cwd, columns, setColumns, setSelection } = p;
  const { view, shown } = v;

  useEffect(() => {
    if (view.viewMode !== 'columns' || !cwd || !p.listing) return;
    const listing = p.listing;
    setColumns((s) =>
      s.paths[0] === cwd
        ? s.cache[cwd] === listing
          ? s
          : { paths: s.paths, cache: { ...s.cache, [cwd]: listing } }
        : { paths: [cwd], cache: { ...s.cache, [cwd]: listing } },
    );
  }, [view.viewMode, cwd, p.listing, setColumns]);

  const onHead = useCallback(
    (c: number) => {
      setColumns((s) => (c < s.paths.length - 1 ? { paths: s.paths.slice(0, c + 1), cache: s.cache } : s));
      if (c < columns.paths.length - 1) setSelection({ paths: [], anchor: -1 });
    },
    [columns.paths.length, setColumns, setSelection],
  );
  const onColumnItem = useCallback(
    (c: number, entry: Entry) => {
      if (!entry.isDir) {
        setSelection({ paths: [entry.path], anchor: shown.findIndex((e) => e.path === entry.path) });
        return;
      }
      setColumns((s) => ({ paths: [...s.paths.slice(0, c + 1), entry.path], cache: s.cache }));
      setSelection({ paths: [entry.path], anchor: -1 });
      if (Object.prototype.hasOwnProperty.call(columns.cache, entry.path)) return;
      listDir(entry.path, prefs.showHidden, prefs.sortBy, prefs.sortDir).then(
        (listing) => {
          if (p.alive.current && listing && Array.isArray(listing.entries)) {
            setColumns((s) => ({ paths: s.paths, cache: { ...s.cache, [entry.path]: listing } }));
          }
        },
        () => {},
      );
    },
    [shown, columns.cache, prefs.showHidden, prefs.sortBy, prefs.sortDir, setColumns, setSelection, p.alive],
  );

  return { onHead, onColumnItem };
}
