// The one routine behind every listing of a pane's folder, with its history.
// Each load takes a sequence number; a reply or failure of a load that a
// later one has overtaken is dropped whole.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError, listDir, parentDir } from '../../api/backend';
import type { FolderView, Listing, Prefs } from '../../api/types';
import { resolveFolderView, viewDefaults, type EffectiveView } from '../../lib/folderView';
import { dropPaths, NO_SELECTION, type PaneSelection } from '../../lib/selection';
import type { ColumnsState, PaneError } from './types';

export interface PaneHistory {
  back: string[];
  fwd: string[];
}

interface Inputs {
  prefs: Prefs;
  folderViews: Readonly<Record<string, FolderView>>;
}

/** What decides the order and content of a listing: hidden entries and the sort. */
export function listingKey(showHidden: boolean, view: EffectiveView): string {
  return `${showHidden ? 1 : 0}|${view.sortBy}|${view.sortDir}`;
}

function isListing(v: unknown): v is Listing {
  return typeof v === 'object' && v !== null && typeof (v as Listing).path === 'string' && Array.isArray((v as Listing).entries);
}

export function usePaneFolder(inputs: Inputs) {
  const latest = useRef(inputs);
  latest.current = inputs;

  const [listing, setListing] = useState<Listing | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<PaneError | null>(null);
  const [history, setHistoryState] = useState<PaneHistory>({ back: [], fwd: [] });
  const [selection, setSelection] = useState<PaneSelection>(NO_SELECTION);
  // The selection for handlers that outlive a render.
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const [columns, setColumns] = useState<ColumnsState>({ paths: [], cache: {} });
  // Counts accepted listings: each one scrolls the list back to the top.
  const [scrollEpoch, setScrollEpoch] = useState(0);

  const cwd = useRef('');
  const listingRef = useRef<Listing | null>(null);
  const historyRef = useRef(history);
  const seq = useRef(0);
  const alive = useRef(true);
  // The latest load that is not silent, while it runs.
  const pending = useRef<{ path: string; record: boolean } | null>(null);
  // The listing key of the latest load asked for, and of the listing shown.
  const requestedKey = useRef<string | null>(null);
  const acceptedKey = useRef<string | null>(null);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const setHistory = useCallback((next: PaneHistory) => {
    historyRef.current = next;
    setHistoryState(next);
  }, []);

  const accept = useCallback(
    (reply: Listing, record: boolean, key: string, silent: boolean) => {
      const prev = cwd.current;
      if (reply.path !== prev) {
        setColumns({ paths: [reply.path], cache: { [reply.path]: reply } });
        if (record) {
          const h = historyRef.current;
          setHistory({ back: prev ? [...h.back, prev] : h.back, fwd: [] });
        }
      } else if (listingRef.current) {
        // Entries the reload no longer lists leave the selection.
        const gone = new Set(listingRef.current.entries.map((e) => e.path));
        for (const e of reply.entries) gone.delete(e.path);
        if (gone.size) setSelection((sel) => dropPaths(sel, gone));
      }
      cwd.current = reply.path;
      acceptedKey.current = key;
      listingRef.current = reply;
      setListing(reply);
      // A silent reload (after a paste, or a change on disk) leaves the
      // card of a failure alone, or it would vanish before it is read.
      if (!silent) setError(null);
      setScrollEpoch((n) => n + 1);
    },
    [setHistory],
  );

  /**
   * Lists a folder. A load that is not silent shows the loading text and
   * empties the selection; a silent one replaces the listing in place. A
   * silent reload asked for while a navigation still runs reloads that
   * navigation's folder, so the navigation is not lost.
   */
  const load = useCallback(
    (path: string, silent: boolean, record: boolean) => {
      if (silent && pending.current) ({ path, record } = pending.current);
      if (!path) return;
      const mine = ++seq.current;
      if (!silent) {
        pending.current = { path, record };
        setLoading(true);
        setError(null);
        setSelection(NO_SELECTION);
      }
      const { prefs, folderViews } = latest.current;
      const view = resolveFolderView(folderViews, path, viewDefaults(prefs));
      const key = listingKey(prefs.showHidden, view);
      requestedKey.current = key;
      const current = () => alive.current && mine === seq.current;
      // The load ends in the same turn as its outcome, so the rows (or the
      // error) and the end of the loading text come in one render.
      const done = () => {
        pending.current = null;
        setLoading(false);
      };
      listDir(path, prefs.showHidden, view.sortBy, view.sortDir)
        .then((reply) => {
          if (!current()) return;
          if (!isListing(reply)) throw new ApiError('io', 'malformed listing');
          accept(reply, record, key, silent);
          done();
        })
        .catch((e) => {
          if (!current()) return;
          const err = ApiError.wrap(e);
          requestedKey.current = acceptedKey.current;
          setError({ code: err.code, message: err.message, path });
          done();
        });
    },
    [accept],
  );

  const navigate = useCallback((path: string) => load(path, false, true), [load]);
  const refresh = useCallback(() => load(cwd.current, false, false), [load]);
  const silentReload = useCallback(() => load(cwd.current, true, false), [load]);

  // Back and forward: the stacks change at once, before the listing arrives.
  const step = useCallback(
    (from: 'back' | 'fwd') => {
      const to = from === 'back' ? 'fwd' : 'back';
      const h = historyRef.current;
      const target = h[from][h[from].length - 1];
      if (target === undefined) return;
      const next = { ...h, [from]: h[from].slice(0, -1), [to]: cwd.current ? [...h[to], cwd.current] : h[to] };
      setHistory(next as PaneHistory);
      load(target, false, false);
    },
    [load, setHistory],
  );
  const back = useCallback(() => step('back'), [step]);
  const forward = useCallback(() => step('fwd'), [step]);

  /** Up to the parent folder; at a root, or when the parent cannot be had, nothing happens. */
  const up = useCallback(
    (go: (path: string) => void) => {
      const here = cwd.current;
      if (!here) return;
      parentDir(here).then(
        (parent) => {
          if (alive.current && typeof parent === 'string' && parent) go(parent);
        },
        () => {},
      );
    },
    [],
  );

  /** Whether the shown listing was made with another key than this one. */
  const isStale = useCallback((key: string) => cwd.current !== '' && requestedKey.current !== null && key !== requestedKey.current, []);

  /** A failed command's error as the pane's error card, while the pane is mounted. */
  const fail = useCallback((e: unknown, path: string) => {
    const err = ApiError.wrap(e);
    if (alive.current) setError({ code: err.code, message: err.message, path });
  }, []);

  return {
    listing,
    cwd: listing?.path ?? '',
    cwdRef: cwd,
    loading,
    error,
    setError,
    history,
    selection,
    selectionRef,
    setSelection,
    columns,
    setColumns,
    scrollEpoch,
    navigate,
    refresh,
    silentReload,
    back,
    forward,
    up,
    isStale,
    alive,
    fail,
  };
}

export type PaneFolder = ReturnType<typeof usePaneFolder>;
