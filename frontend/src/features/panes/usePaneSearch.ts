// The filter field's two uses: the filter text narrows the shown entries at
// once; Enter searches the folder tree below the pane's folder for it. Both
// live in the pane's slice of the store, which forgets them on leaving a folder.
import { useMemo } from 'react';
import { usePane, useShellStore } from '../../stores/shell';
import { hitEntry } from './SearchTable';

export type { PaneSearch } from '../../stores/panes';

export function usePaneSearch(paneId: number) {
  const panes = useShellStore().panes;
  const filter = usePane(paneId, (s) => s.filter);
  const search = usePane(paneId, (s) => s.search);
  const hits = useMemo(() => (search ? search.result.hits.map(hitEntry) : null), [search]);
  const actions = useMemo(
    () => ({
      /** A new filter text ends the search. */
      setFilter: (text: string) => panes.setFilter(paneId, text),
      endSearch: () => panes.endSearch(paneId),
      runSearch: (text: string) => panes.runSearch(paneId, text),
    }),
    [panes, paneId],
  );
  return { filter, search, hits, ...actions };
}
