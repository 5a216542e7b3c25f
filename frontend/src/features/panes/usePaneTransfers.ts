// Entries leaving and arriving: copy, cut and paste through the page's
// clipboard, and dragging entries to another pane.
import { useCallback, type DragEvent } from 'react';
import { ApiError, transferPath } from '../../api/backend';
import type { Entry } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { selectedInShownOrder } from '../../lib/selection';
import { getClipboard, setClipboard } from '../../stores/clipboard';
import type { ShellStore } from '../../stores/shell';
import type { BatchItem, DropPayload } from './types';
import type { PaneFolder } from './usePaneFolder';
import type { PaneView } from './usePaneView';

/** The drag data type of entries dragged between panes. */
export const DRAG_TYPE = 'application/x-tw-paths';

/** A drop's text as a payload, or null when it is none. */
export function parseDropPayload(text: string): DropPayload | null {
  try {
    const v = JSON.parse(text) as unknown;
    if (typeof v !== 'object' || v === null) return null;
    const { paths, fromPath } = v as Record<string, unknown>;
    if (!Array.isArray(paths) || typeof fromPath !== 'string') return null;
    return { paths: paths.filter((p): p is string => typeof p === 'string'), fromPath };
  } catch {
    return null;
  }
}

export const asItem = (e: Entry): BatchItem => ({ path: e.path, name: e.name, isDir: e.isDir });

const carries = (e: DragEvent) => Array.from(e.dataTransfer.types).includes(DRAG_TYPE);

interface Inputs {
  paneId: number;
  /** Hands a drop of another pane's entries to the shell. */
  onDropPaths: (destDir: string, payload: DropPayload, paneIndex: number) => void;
}

export function usePaneTransfers(p: PaneFolder, v: PaneView, shell: ShellStore, { paneId, onDropPaths }: Inputs) {
  const { selectionRef, cwdRef, setError, alive, silentReload } = p;
  const { shownRef, listFolderRef } = v;

  const toClipboard = useCallback(
    (mode: 'copy' | 'cut') => {
      const items = selectedInShownOrder(selectionRef.current, shownRef.current).map(asItem);
      if (!items.length) return;
      setClipboard({ mode, items });
      shell.setNote(translate(mode === 'copy' ? 'clip.copyDone' : 'clip.cutDone', { count: items.length }));
    },
    [selectionRef, shownRef, shell],
  );

  // Each item is tried, one after another; the first failure is the error card.
  const paste = useCallback(async () => {
    const clip = getClipboard();
    if (!clip) {
      shell.setNote(translate('clip.clipboardEmpty'));
      return;
    }
    const destDir = listFolderRef.current;
    const action = clip.mode === 'cut' ? 'move' : 'copy';
    let done = 0;
    let first: ApiError | null = null;
    let failed = 0;
    for (const item of clip.items) {
      try {
        await transferPath({ action, src: item.path, destDir, overwrite: false });
        done++;
      } catch (e) {
        failed++;
        first ??= ApiError.wrap(e);
      }
    }
    if (clip.mode === 'cut' && failed === 0) setClipboard(null);
    if (first) {
      if (alive.current) setError({ code: first.code, message: first.message, path: '' });
    } else shell.setNote(translate('clip.pasteDone', { done, fail: failed }));
    silentReload();
  }, [listFolderRef, shell, setError, alive, silentReload]);

  /** A drag carries the selection when it starts on a selected entry, else the entry alone. */
  const startDrag = useCallback(
    (entry: Entry, e: DragEvent) => {
      const sel = selectionRef.current.paths;
      const paths = sel.includes(entry.path) ? [...sel] : [entry.path];
      e.dataTransfer.setData(DRAG_TYPE, JSON.stringify({ paths, fromPath: cwdRef.current }));
      e.dataTransfer.effectAllowed = 'copyMove';
    },
    [selectionRef, cwdRef],
  );
  const onDragOver = (e: DragEvent) => {
    if (!carries(e)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  // A drop from the pane's own folder is no transfer.
  const onDrop = (e: DragEvent) => {
    if (!carries(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const payload = parseDropPayload(e.dataTransfer.getData(DRAG_TYPE));
    if (!payload || payload.fromPath.toLowerCase() === cwdRef.current.toLowerCase()) return;
    onDropPaths(listFolderRef.current, payload, paneId);
  };

  return { toClipboard, paste, startDrag, onDragOver, onDrop };
}
