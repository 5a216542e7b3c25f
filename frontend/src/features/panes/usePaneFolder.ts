// A pane's folder, listing, history, selection and columns as its slice of
// the shell store holds them, with the store's actions bound to the pane.
// Handlers read the slice as it is when they run (now), so none goes stale.
import { useLayoutEffect, useMemo } from 'react';
import { cwdOf, listingKey, type ColumnsState, type PaneError } from '../../stores/panes';
import { usePane, useShellStore } from '../../stores/shell';
import type { PaneSelection } from '../../lib/selection';

export { listingKey };
export type { PaneHistory } from '../../stores/panes';

export function usePaneFolder(paneId: number) {
  const shell = useShellStore();
  const panes = shell.panes;
  // The slice lives exactly as long as the pane is mounted.
  useLayoutEffect(() => panes.mount(paneId), [panes, paneId]);

  // Before the pane's first listing, the rows read ahead of it (PaneSlice.head).
  const listing = usePane(paneId, (s) => s.listing ?? s.head);
  const partial = usePane(paneId, (s) => s.listing === null && s.head !== null);
  const loading = usePane(paneId, (s) => s.loading);
  const error = usePane(paneId, (s) => s.error);
  const history = usePane(paneId, (s) => s.history);
  const selection = usePane(paneId, (s) => s.selection);
  const columns = usePane(paneId, (s) => s.columns);
  const scrollEpoch = usePane(paneId, (s) => s.scrollEpoch);

  const actions = useMemo(
    () => ({
      /** The slice as it is now, for handlers that outlive a render. */
      now: () => panes.slice(paneId),
      cwdNow: () => cwdOf(panes.slice(paneId)),
      listFolderNow: () => panes.listFolder(paneId),
      shownNow: () => panes.shown(paneId),
      prefsNow: () => shell.get().prefs,
      /** A check that stays true while this mount of the pane lives. */
      liveness: () => panes.liveness(paneId),
      setError: (e: PaneError | null) => panes.setError(paneId, e),
      setSelection: (next: PaneSelection | ((s: PaneSelection) => PaneSelection)) => panes.select(paneId, next),
      setColumns: (next: (c: ColumnsState) => ColumnsState) => panes.setColumns(paneId, next),
      navigate: (path: string) => panes.navigate(paneId, path),
      refresh: () => panes.refresh(paneId),
      silentReload: () => panes.silentReload(paneId),
      back: () => panes.back(paneId),
      forward: () => panes.forward(paneId),
      up: () => panes.up(paneId),
      isStale: (key: string) => panes.isStale(paneId, key),
      fail: (e: unknown, path: string) => panes.fail(paneId, e, path),
      paste: () => panes.paste(paneId),
    }),
    [shell, panes, paneId],
  );

  return { paneId, listing, partial, cwd: listing?.path ?? '', loading, error, history, selection, columns, scrollEpoch, ...actions };
}

export type PaneFolder = ReturnType<typeof usePaneFolder>;
