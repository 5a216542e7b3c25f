// What a pane tells the shell: its folder, its figures for the status bar,
// and the operations the shell and the side bar reach it by.
import { useEffect } from 'react';
import { baseName } from '../../lib/paths';
import type { PaneApi, PaneStats } from '../../stores/panes';
import type { PaneFolder } from './usePaneFolder';
import type { PaneView } from './usePaneView';

interface Inputs {
  paneId: number;
  onCwdChanged: (index: number, path: string) => void;
  onStats: (stats: PaneStats) => void;
  registerApi: (index: number, api: PaneApi | null) => void;
  navigate: (path: string) => void;
  paste: () => Promise<void>;
  focus: () => void;
}

export function usePaneReports(p: PaneFolder, v: PaneView, { paneId, onCwdChanged, onStats, registerApi, navigate, paste, focus }: Inputs) {
  const { cwd, selection, selectionRef, refresh } = p;
  const { listFolder, listFolderRef, shown, shownListing } = v;

  useEffect(() => {
    if (cwd) onCwdChanged(paneId, cwd);
  }, [cwd, paneId, onCwdChanged]);

  const readMs = shownListing?.readMs ?? p.listing?.readMs ?? 0;
  useEffect(() => {
    onStats({
      paneId,
      path: listFolder,
      shown: shown.length,
      selectedCount: selection.paths.length,
      selectedName: selection.paths.length === 1 ? baseName(selection.paths[0]) : '',
      readMs: Number(readMs) || 0,
    });
  }, [paneId, listFolder, shown.length, selection, readMs, onStats]);

  useEffect(() => {
    const api: PaneApi = {
      navigate,
      refresh,
      getCwd: () => listFolderRef.current,
      getSelectedPaths: () => [...selectionRef.current.paths],
      paste,
      focus,
    };
    registerApi(paneId, api);
    return () => registerApi(paneId, null);
  }, [registerApi, paneId, navigate, refresh, paste, focus, listFolderRef, selectionRef]);
}
