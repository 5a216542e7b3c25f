// The window's first requests, sent as soon as the script runs rather than
// after the first render: the stored state and the drives together, then,
// once both are in, the restored panes' first listings (or their first rows)
// ahead of the panes.
import { listDrives, prefetchHead, prefetchListDir, stateGet } from '../api/backend';
import type { AppState, DriveInfo } from '../api/types';
import { resolveFolderView, viewDefaults } from '../lib/folderView';
import { restoreWorkspace } from '../lib/workspace';
import { DEFAULT_PREFS, mergePrefs } from '../stores/shell';

export interface Boot {
  /** The stored state, or null when it could not be read. */
  stored: AppState | null;
  drives: DriveInfo[];
}

/** Each failure is logged and read as nothing stored, no drives. */
export async function boot(): Promise<Boot> {
  const [stored, drives] = await Promise.all([
    stateGet().then(
      (s) => (typeof s === 'object' && s !== null ? s : null),
      (e) => {
        console.error('state_get_cmd failed', e);
        return null;
      },
    ),
    listDrives().then(
      (list) => (Array.isArray(list) ? list : []),
      (e) => {
        console.error('list_drives_cmd failed', e);
        return [];
      },
    ),
  ]);
  // Where the native side read a listing ahead, its first rows come into the
  // first render and the pane asks for the whole listing after that frame;
  // the others are asked for now.
  const listings = firstListings(stored, drives);
  const heads = await Promise.all(listings.map((a) => prefetchHead(a.path, a.showHidden, a.sortBy, a.sortDir)));
  listings.forEach((a, i) => heads[i] || prefetchListDir(a.path, a.showHidden, a.sortBy, a.sortDir));
  return { stored, drives };
}

export interface ListingArgs {
  path: string;
  showHidden: boolean;
  sortBy: string;
  sortDir: string;
}

/**
 * The listings the restored panes' first loads ask for, one per distinct
 * folder in pane order. The window's native side reads the same ones ahead
 * (tests/fixtures/first_listings.json holds cases for both sides).
 */
export function firstListings(stored: AppState | null, drives: DriveInfo[]): ListingArgs[] {
  const prefs = mergePrefs(DEFAULT_PREFS, stored?.prefs);
  return [...new Set(restoreWorkspace(stored, drives).panes)].map((path) => {
    const view = resolveFolderView(stored?.folderViews, path, viewDefaults(prefs));
    return { path, showHidden: prefs.showHidden, sortBy: view.sortBy, sortDir: view.sortDir };
  });
}
