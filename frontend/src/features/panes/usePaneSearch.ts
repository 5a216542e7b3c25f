// The filter field's two uses: the filter text narrows the shown entries at
// once; Enter searches the folder tree below the pane's folder for it.
import { useCallback, useMemo, useState } from 'react';
import { searchDir } from '../../api/backend';
import type { SearchResult } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { isSftpPath } from '../../lib/addresses';
import type { ShellStore } from '../../stores/shell';
import { hitEntry } from './SearchTable';
import type { PaneFolder } from './usePaneFolder';

export interface PaneSearch {
  result: SearchResult;
  query: string;
}

export function usePaneSearch(p: PaneFolder, shell: ShellStore, showHidden: boolean) {
  const [filter, setFilter] = useState('');
  const [search, setSearch] = useState<PaneSearch | null>(null);
  const { cwdRef, setError, alive, setSelection, fail } = p;

  /** Leaving a folder forgets both. */
  const forget = useCallback(() => {
    setFilter('');
    setSearch(null);
  }, []);

  const runSearch = useCallback(
    (text: string) => {
      const query = text.trim();
      const root = cwdRef.current;
      if (!query || !root) return;
      if (isSftpPath(root)) {
        shell.setNote(translate('search.remoteUnsupported'));
        return;
      }
      setError(null);
      searchDir(root, query, showHidden).then(
        (result) => {
          if (!alive.current || !result || !Array.isArray(result.hits)) return;
          setSearch({ result, query });
          setSelection({ paths: [], anchor: -1 });
        },
        (e) => fail(e, root),
      );
    },
    [cwdRef, shell, setError, alive, showHidden, setSelection, fail],
  );

  const hits = useMemo(() => (search ? search.result.hits.map(hitEntry) : null), [search]);
  return { filter, setFilter, search, setSearch, hits, forget, runSearch };
}
