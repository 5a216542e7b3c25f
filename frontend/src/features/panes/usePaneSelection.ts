// Which entries are selected: by clicks on the list and on search hits, and
// the entry a selected path names, wherever the pane shows it.
import { useCallback, useMemo, type MouseEvent } from 'react';
import type { Entry } from '../../api/types';
import { clickSelection } from '../../lib/selection';
import type { PaneFolder } from './usePaneFolder';
import type { PaneView } from './usePaneView';

export function usePaneSelection(p: PaneFolder, v: PaneView) {
  const { selection, setSelection, columns, now, shownNow } = p;
  const { shown, columnsMode } = v;
  const selected = useMemo(() => new Set(selection.paths), [selection]);

  const onItemClick = useCallback(
    (index: number, e: MouseEvent) => {
      const entry = shown[index];
      if (entry) setSelection(clickSelection(now().selection, entry.path, index, shown, e));
    },
    [shown, setSelection, now],
  );

  // Search hits: selected by their place among the shown entries, if they are there.
  const onHitClick = useCallback(
    (entry: Entry, e: MouseEvent) => {
      const index = shown.findIndex((x) => x.path === entry.path);
      setSelection(clickSelection(now().selection, entry.path, index, shown, e));
    },
    [shown, setSelection, now],
  );

  /** The entry at a selected path: among the shown ones, else in a column of the columns view. */
  const entryAt = useCallback(
    (path: string): { entry: Entry; column: number } | null => {
      const inShown = shownNow().find((e) => e.path === path);
      if (inShown) return { entry: inShown, column: columnsMode ? columns.paths.length - 1 : -1 };
      if (!columnsMode) return null;
      for (let c = columns.paths.length - 1; c >= 0; c--) {
        const hit = columns.cache[columns.paths[c]]?.entries.find((e) => e.path === path);
        if (hit) return { entry: hit, column: c };
      }
      return null;
    },
    [columnsMode, columns, shownNow],
  );

  return { selected, onItemClick, onHitClick, entryAt };
}
