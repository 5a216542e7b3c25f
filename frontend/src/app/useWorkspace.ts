// The panes' layout and folders: restored at start-up from the stored state
// and the drives, then watched and saved at every change.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useShell } from '../stores/shell';
import { watchSync, wsSave } from '../api/backend';
import type { DriveInfo } from '../api/types';
import { isRemote } from '../lib/addresses';
import { isPosix, resizePanes, restoreWorkspace, type Layout } from '../lib/workspace';
import type { ShellStore } from '../stores/shell';
import { boot, type Boot } from './boot';

export interface Workspace {
  drives: DriveInfo[];
  /** Whether the system's own file menus and drag types apply (not a POSIX system). */
  nativeShell: boolean;
  layout: Layout;
  panePaths: string[];
  /** The active pane's index (the store's, which handlers read as it is when they run). */
  active: number;
  activatorOf: (index: number) => () => void;
  onCwdChanged: (index: number, path: string) => void;
  chooseLayout: (next: Layout) => void;
}

/**
 * The workspace restored from `started` (the stored state and the drives
 * the page read before its first render, see boot), so that the panes
 * start in their folders; without it they are read here after the first
 * render and the panes start empty.
 */
export function useWorkspace(shell: ShellStore, started?: Boot): Workspace {
  const [initial] = useState(() => (started ? restoreWorkspace(started.stored, started.drives) : null));
  const [drives, setDrives] = useState<DriveInfo[]>(started?.drives ?? []);
  const [nativeShell, setNativeShell] = useState(started ? !isPosix(started.drives) : true);
  const [layout, setLayout] = useState<Layout>(initial?.layout ?? 'two');
  const [panePaths, setPanePaths] = useState<string[]>(initial?.panes ?? ['', '']);
  const [restored, setRestored] = useState(initial !== null);
  const active = useShell((s) => s.activePane);
  const setActive = shell.setActivePane;

  // Start-up without what boot read: the stored state and the drives, then
  // the layout and pane folders.
  useEffect(() => {
    if (started) return;
    let live = true;
    (async () => {
      const { stored, drives: list } = await boot();
      if (!live) return;
      if (stored) shell.loadStored(stored);
      setDrives(list);
      setNativeShell(!isPosix(list));
      const ws = restoreWorkspace(stored, list);
      setLayout(ws.layout);
      setPanePaths(ws.panes);
      setRestored(true);
    })();
    return () => {
      live = false;
    };
  }, [shell, started]);

  // After the restore, every change of the layout or of a pane's folder
  // tells the watcher what to watch and saves the workspace.
  const workspaceKey = JSON.stringify([layout, panePaths]);
  useEffect(() => {
    if (!restored) return;
    const [l, paths] = JSON.parse(workspaceKey) as [string, string[]];
    const local = paths.filter((p) => p !== '' && !isRemote(p));
    if (local.length) void watchSync(local);
    void wsSave(l, paths);
  }, [restored, workspaceKey]);

  const onCwdChanged = useCallback((index: number, path: string) => {
    setPanePaths((ps) => (index < ps.length && ps[index] !== path ? ps.map((p, i) => (i === index ? path : p)) : ps));
  }, []);

  // One stable activator per pane, so a pane re-renders only for its own reasons.
  const activators = useRef(new Map<number, () => void>());
  const activatorOf = useCallback(
    (i: number) => {
      let f = activators.current.get(i);
      if (!f) activators.current.set(i, (f = () => setActive(i)));
      return f;
    },
    [setActive],
  );

  const chooseLayout = useCallback(
    (next: Layout) => {
      const r = resizePanes(panePaths, active, next);
      setLayout(next);
      setPanePaths(r.paths);
      setActive(r.active);
    },
    [panePaths, active, setActive],
  );

  return { drives, nativeShell, layout, panePaths, active, activatorOf, onCwdChanged, chooseLayout };
}
