// Copies and moves the page starts: one item after another, each awaited,
// every item tried, never overwriting.
import { transferAll } from '../api/backend';
import { dropAction } from '../lib/paths';
import { transferNote } from '../lib/workspace';
import type { PaneStore } from '../stores/panes';

export interface DropPayloadLike {
  paths: unknown;
  fromPath: string;
}

/** What the transfers read of the panes and ask of them. */
export type PaneReach = Pick<PaneStore, 'ids' | 'listFolder' | 'selectedPaths' | 'refresh' | 'showing'>;

/** Transfers each path into the folder and gives the note that counts them. */
export async function transferEach(paths: readonly string[], destDir: string, action: 'copy' | 'move'): Promise<string> {
  const run = await transferAll(paths, destDir, action);
  return transferNote(action, run.done.length, run.failed);
}

/**
 * A drop of another pane's entries: moved within one drive, else copied;
 * then the receiving pane and every pane showing the source folder refresh.
 */
export async function dropOnPane(
  panes: PaneReach,
  destDir: string,
  payload: DropPayloadLike,
  paneIndex: number,
  onNote: (text: string) => void,
): Promise<void> {
  const paths = Array.isArray(payload.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
  onNote(await transferEach(paths, destDir, dropAction(payload.fromPath, destDir)));
  panes.refresh(paneIndex);
  for (const id of panes.showing(payload.fromPath)) panes.refresh(id);
}

/**
 * The "tc" scheme's F5 (copy) and F6 (move) of the active pane's selection
 * into the other pane, the mounted one with the lowest id. Returns false,
 * doing nothing, when a pane, a selection or a destination is missing.
 */
export function crossPaneTransfer(panes: PaneReach, active: number, key: string, onNote: (text: string) => void): boolean {
  const ids = panes.ids();
  const other = ids.find((i) => i !== active);
  if (!ids.includes(active) || other === undefined) return false;
  const paths = panes.selectedPaths(active);
  const destDir = panes.listFolder(other);
  if (!paths.length || !destDir) return false;
  void transferEach(paths, destDir, key === 'F5' ? 'copy' : 'move').then((note) => {
    onNote(note);
    panes.refresh(active);
    panes.refresh(other);
  });
  return true;
}
