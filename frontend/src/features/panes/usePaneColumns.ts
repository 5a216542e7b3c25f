// The columns view: the first column follows the pane's folder; a folder
// chosen in a column opens the next one, and a column's head drops the
// columns after it. A new listing of the pane's folder (a reload after a
// paste, a drop, a change on disk or a refresh) lists the other open columns
// again: the last one is the list folder, where pastes and drops land.
import { useCallback, useEffect, useRef } from 'react';
import { listDir } from '../../api/backend';
import type { Entry } from '../../api/types';
import type { PaneFolder } from './usePaneFolder';
import type { PaneView } from './usePaneView';

export function usePaneColumns(p: PaneFolder, v: PaneView) {
  const { cwd, listing, columns, setColumns, setSelection, liveness, now, prefsNow } = p;
  const { view, shown } = v;
  // The latest listing asked for each column's folder: an older reply that comes later is dropped.
  const asked = useRef(new Map<string, number>());
  const seq = useRef(0);

  /** Lists one column's folder into the cache; a folder that cannot be listed closes its column and those after it. */
  const listColumn = useCallback(
    (path: string, fresh: boolean) => {
      const mine = ++seq.current;
      asked.current.set(path, mine);
      const live = liveness();
      const current = () => live() && asked.current.get(path) === mine;
      const { showHidden, sortBy, sortDir } = prefsNow();
      listDir(path, showHidden, sortBy, sortDir).then(
        (listing) => {
          if (!current() || !listing || !Array.isArray(listing.entries)) return;
          setColumns((s) => ({ paths: s.paths, cache: { ...s.cache, [path]: listing } }));
        },
        () => {
          if (!current() || !fresh) return;
          setColumns((s) => {
            const at = s.paths.indexOf(path);
            return at > 0 ? { paths: s.paths.slice(0, at), cache: s.cache } : s;
          });
        },
      );
    },
    [setColumns, liveness, prefsNow],
  );

  // Only a new listing of the pane's folder lists the columns again, not a change of the columns.
  useEffect(() => {
    if (view.viewMode !== 'columns' || !cwd || !listing) return;
    const open = now().columns.paths;
    setColumns((s) =>
      s.paths[0] === cwd
        ? s.cache[cwd] === listing
          ? s
          : { paths: s.paths, cache: { ...s.cache, [cwd]: listing } }
        : { paths: [cwd], cache: { ...s.cache, [cwd]: listing } },
    );
    if (open[0] === cwd) for (const path of open.slice(1)) listColumn(path, true);
  }, [view.viewMode, cwd, listing, setColumns, listColumn, now]);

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
      if (!Object.prototype.hasOwnProperty.call(columns.cache, entry.path)) listColumn(entry.path, false);
    },
    [shown, columns.cache, setColumns, setSelection, listColumn],
  );

  return { onHead, onColumnItem };
}
