// Entries leaving and arriving: copy and cut to the page's clipboard (the
// store's paste brings them in), and dragging entries to another pane.
import { useCallback, type DragEvent } from 'react';
import type { Entry } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { selectedInShownOrder } from '../../lib/selection';
import { setClipboard } from '../../stores/clipboard';
import type { ShellStore } from '../../stores/shell';
import type { BatchItem, DropPayload } from './types';
import type { PaneFolder } from './usePaneFolder';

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

export function usePaneTransfers(p: PaneFolder, shell: ShellStore, { paneId, onDropPaths }: Inputs) {
  const { now, shownNow, cwdNow, listFolderNow } = p;

  const toClipboard = useCallback(
    (mode: 'copy' | 'cut') => {
      const items = selectedInShownOrder(now().selection, shownNow()).map(asItem);
      if (!items.length) return;
      setClipboard({ mode, items });
      shell.setNote(translate(mode === 'copy' ? 'clip.copyDone' : 'clip.cutDone', { count: items.length }));
    },
    [now, shownNow, shell],
  );

  /** A drag carries the selection when it starts on a selected entry, else the entry alone. */
  const startDrag = useCallback(
    (entry: Entry, e: DragEvent) => {
      const sel = now().selection.paths;
      const paths = sel.includes(entry.path) ? [...sel] : [entry.path];
      e.dataTransfer.setData(DRAG_TYPE, JSON.stringify({ paths, fromPath: cwdNow() }));
      e.dataTransfer.effectAllowed = 'copyMove';
    },
    [now, cwdNow],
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
    if (!payload || payload.fromPath.toLowerCase() === cwdNow().toLowerCase()) return;
    onDropPaths(listFolderNow(), payload, paneId);
  };

  return { toClipboard, startDrag, onDragOver, onDrop };
}
