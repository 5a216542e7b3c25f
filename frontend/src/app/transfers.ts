// Copies and moves the page starts: one item after another, each awaited,
// every item tried, never overwriting.
import { transferAll } from '../api/backend';
import { dropAction } from '../lib/paths';
import { transferNote } from '../lib/workspace';
import type { PaneRegistry } from '../stores/panes';

export interface DropPayloadLike {
  paths: unknown;
  fromPath: string;
}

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
  registry: PaneRegistry,
  destDir: string,
  payload: DropPayloadLike,
  paneIndex: number,
  onNote: (text: string) => void,
): Promise<void> {
  const paths = Array.isArray(payload.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
  onNote(await transferEach(paths, destDir, dropAction(payload.fromPath, destDir)));
  registry.get(paneIndex)?.refresh();
  for (const pane of registry.showing(payload.fromPath)) pane.refresh();
}

/**
 * The "tc" scheme's F5 (copy) and F6 (move) of the active pane's selection
 * into the other pane, the registered one with the lowest index. Returns
 * false, doing nothing, when a pane, a selection or a destination is missing.
 */
export function crossPaneTransfer(
  registry: PaneRegistry,
  active: number,
  key: string,
  onNote: (text: string) => void,
): boolean {
  const from = registry.get(active);
  const other = registry.entries().find(([i]) => i !== active)?.[1];
  if (!from || !other) return false;
  const paths = from.getSelectedPaths();
  const destDir = other.getCwd();
  if (!paths.length || !destDir) return false;
  void transferEach(paths, destDir, key === 'F5' ? 'copy' : 'move').then((note) => {
    onNote(note);
    from.refresh();
    other.refresh();
  });
  return true;
}
