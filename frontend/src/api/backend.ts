// Typed wrappers of the commands the browsing window uses. Each sends exactly
// the table's argument keys (null for a value the caller has none for) and
// either normalises a failure into ApiError or passes it on as it came.
import { invoke, listingHead } from '../bridge/bridge';
import { EARLY_LISTING_MS, HEAD_FRAMES } from '../bridge/tuning';
import { isRemote } from '../lib/addresses';
import { afterFrames } from '../lib/frames';
import type {
  AppState,
  DriveInfo,
  FolderViewPatch,
  Listing,
  LogRecord,
  Prefs,
  QlItem,
  SearchResult,
  ShellAction,
  TextHead,
  TransferArgs,
} from './types';

/** A failed command as the page shows it: a code and a human-readable message. */
export class ApiError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = 'ApiError';
    this.code = code;
  }

  /**
   * A command error object keeps its code and message (the code doubles as
   * the message when there is none); anything else, such as a plain-text
   * failure or the shell's own text, becomes code "io" with that text.
   */
  static wrap(value: unknown): ApiError {
    if (typeof value === 'object' && value !== null && 'code' in value) {
      const v = value as { code: unknown; message?: unknown };
      const code = String(v.code);
      const message = v.message === undefined || v.message === null ? code : String(v.message);
      return new ApiError(code, message);
    }
    return new ApiError('io', String(value));
  }
}

// The client names the address tests too; the page asks lib/addresses for them.
export { backendKindOf, isRemote, REMOTE_SCHEMES, SFTP_SCHEME, type BackendKind } from '../lib/addresses';

/** The call's reply, or its failure as ApiError. */
export async function normalised<T>(call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (e) {
    throw ApiError.wrap(e);
  }
}

function sendListDir(path: string, showHidden: boolean, sortBy: string, sortDir: string): Promise<Listing> {
  return normalised(
    isRemote(path)
      ? invoke('remote_list_cmd', { uri: path, showHidden, sortBy, sortDir })
      : invoke('list_dir_cmd', { path, showHidden, sortBy, sortDir }),
  );
}

// Listings asked for at start-up, before the panes that show them exist: the
// first listDir with exactly the same arguments takes one instead of asking
// again. One not taken within ten seconds is dropped: later loads ask afresh.
const early = new Map<string, Promise<Listing>>();
const listingArgs = (...args: [string, boolean, string, string]) => JSON.stringify(args);

export function prefetchListDir(path: string, showHidden: boolean, sortBy: string, sortDir: string): void {
  const key = listingArgs(path, showHidden, sortBy, sortDir);
  if (early.has(key)) return;
  const reply = sendListDir(path, showHidden, sortBy, sortDir);
  // A failure reaches the pane that takes it; none is left unhandled.
  reply.catch(() => undefined);
  early.set(key, reply);
  setTimeout(() => {
    if (early.get(key) === reply) early.delete(key);
  }, EARLY_LISTING_MS);
}

// The first rows of listings read ahead, asked for at start-up: a pane's
// first load shows them while it asks for the whole listing. Dropped, as the
// listings asked for early are, when not taken within ten seconds.
const heads = new Map<string, Listing>();

/** Asks for the head of a local listing read ahead; resolves whether there is one. */
export async function prefetchHead(path: string, showHidden: boolean, sortBy: string, sortDir: string): Promise<boolean> {
  if (isRemote(path)) return false;
  let head: unknown;
  try {
    head = await listingHead({ path, showHidden, sortBy, sortDir });
  } catch {
    // Then the pane asks for the listing as it would without.
    return false;
  }
  const h = head as Listing | null;
  if (typeof h !== 'object' || h === null || typeof h.path !== 'string' || !Array.isArray(h.entries)) return false;
  const key = listingArgs(path, showHidden, sortBy, sortDir);
  heads.set(key, h);
  setTimeout(() => {
    if (heads.get(key) === h) heads.delete(key);
  }, EARLY_LISTING_MS);
  return true;
}

/**
 * The head asked for with exactly these arguments, or null: every pane that
 * starts in the folder takes it, until a whole listing asked for after it
 * (listDirAfterHead) is in.
 */
export function takeHead(path: string, showHidden: boolean, sortBy: string, sortDir: string): Listing | null {
  return heads.get(listingArgs(path, showHidden, sortBy, sortDir)) ?? null;
}

/** The whole listing of a pane shown its head, asked for once the head is on the screen. */
export function listDirAfterHead(path: string, showHidden: boolean, sortBy: string, sortDir: string): Promise<Listing> {
  const key = listingArgs(path, showHidden, sortBy, sortDir);
  const whole = new Promise<Listing>((done) => afterFrames(HEAD_FRAMES, () => done(listDir(path, showHidden, sortBy, sortDir))));
  const drop = () => heads.delete(key);
  whole.then(drop, drop);
  return whole;
}

export function listDir(path: string, showHidden: boolean, sortBy: string, sortDir: string): Promise<Listing> {
  const key = listingArgs(path, showHidden, sortBy, sortDir);
  const ahead = early.get(key);
  if (ahead) {
    early.delete(key);
    return ahead;
  }
  return sendListDir(path, showHidden, sortBy, sortDir);
}

export function listDrives(): Promise<DriveInfo[]> {
  return normalised(invoke('list_drives_cmd', {}));
}

/** The parent folder, or null at a root; a failure is passed on as it came. */
export function parentDir(path: string): Promise<string | null> {
  return isRemote(path) ? invoke('remote_parent_cmd', { uri: path }) : invoke('parent_dir_cmd', { path });
}

export async function openPath(path: string, reveal: boolean): Promise<void> {
  await normalised(isRemote(path) ? invoke('remote_open_cmd', { uri: path }) : invoke('open_path_cmd', { path, reveal }));
}

export function preview(path: string): Promise<TextHead> {
  return normalised(invoke('preview_cmd', { path }));
}

export async function trash(path: string): Promise<void> {
  await normalised(invoke('trash_cmd', { path }));
}

/** The whole state; a failure is passed on as it came. */
export function stateGet(): Promise<AppState> {
  return invoke('state_get_cmd', {});
}

/** Sends all nine preference keys; a key left out is null and keeps its stored value. */
export function setPrefs(prefs: Partial<Prefs>): Promise<AppState> {
  return normalised(
    invoke('state_prefs_cmd', {
      sortBy: prefs.sortBy ?? null,
      sortDir: prefs.sortDir ?? null,
      showHidden: prefs.showHidden ?? null,
      theme: prefs.theme ?? null,
      lang: prefs.lang ?? null,
      viewMode: prefs.viewMode ?? null,
      keymap: prefs.keymap ?? null,
      groupBy: prefs.groupBy ?? null,
      columns: prefs.columns ?? null,
    }),
  );
}

export function favAdd(path: string): Promise<AppState> {
  return normalised(invoke('fav_add_cmd', { path }));
}

export function favRemove(path: string): Promise<AppState> {
  return normalised(invoke('fav_remove_cmd', { path }));
}

/** The operation log, newest first; a failure is passed on as it came. */
export function stateLog(max: number = 200): Promise<LogRecord[]> {
  // The table answers the lines as they were stored: their shape is the page's own.
  return invoke('state_log_cmd', { max }) as Promise<LogRecord[]>;
}

export async function shellContextMenu(
  path: string,
  submenuLabel: string,
  actions: ShellAction[],
  paneId: number,
  background: boolean = false,
): Promise<void> {
  await normalised(invoke('shell_context_cmd', { path, submenuLabel, actions, paneId, background }));
}

/** Renames inside parent and gives the entry's new path. */
export function renamePath(parent: string, oldName: string, newName: string): Promise<string> {
  return normalised(
    isRemote(parent)
      ? invoke('remote_rename_cmd', { parentUri: parent, oldName, newName })
      : invoke('rename_cmd', { parentDir: parent, oldName, newName }),
  );
}

export async function searchDir(path: string, query: string, showHidden: boolean): Promise<SearchResult> {
  if (isRemote(path)) throw new ApiError('unsupported', 'remote recursive search not supported in v1');
  return normalised(invoke('search_cmd', { path, query, showHidden }));
}

export async function openUrl(url: string): Promise<void> {
  await normalised(invoke('open_url_cmd', { url }));
}

/** Tells the watcher which folders the panes show; never fails towards the caller. */
export async function watchSync(dirs: string[]): Promise<void> {
  try {
    await invoke('watch_sync_cmd', { dirs });
  } catch (e) {
    console.error('watch_sync_cmd failed', e);
  }
}

/** Saves the workspace; never fails towards the caller. */
export async function wsSave(layout: string, panes: string[]): Promise<void> {
  try {
    await invoke('ws_save_cmd', { layout, panes });
  } catch (e) {
    console.error('ws_save_cmd failed', e);
  }
}

/**
 * Copies or moves one entry. A remote address of any kind on either side
 * selects the remote transfer, which takes no overwrite flag: the local copy
 * would read an FTP or WebDAV address as a relative path. A failure is
 * passed on as it came.
 */
export function transferPath(args: TransferArgs): Promise<unknown> {
  if (isRemote(args.src) || isRemote(args.destDir)) {
    return invoke('remote_transfer_cmd', { src: args.src, destDir: args.destDir, action: args.action });
  }
  return invoke('fs_transfer', { args });
}

/** What a run of transfers did: the sources that went through, and how many failed. */
export interface TransferRun {
  done: string[];
  failed: number;
}

/** Transfers each path into the folder, one after another, every one tried. */
export async function transferAll(paths: readonly string[], destDir: string, action: 'copy' | 'move'): Promise<TransferRun> {
  const run: TransferRun = { done: [], failed: 0 };
  for (const src of paths) {
    try {
      await transferPath({ action, src, destDir, overwrite: false });
      run.done.push(src);
    } catch (e) {
      console.error('transfer failed', e);
      run.failed++;
    }
  }
  return run;
}

/** Sets (or, with every field null, removes) a folder's own view settings. */
export function folderViewSet(path: string, patch: FolderViewPatch): Promise<AppState> {
  return normalised(invoke('folder_view_set_cmd', { path, patch }));
}

/** The launchers, built-in ones with whether their program was found. */
export function quickLaunchDetect(): Promise<QlItem[]> {
  return invoke('quick_launch_detect_cmd', {});
}

/** Starts a launcher on the path without waiting for it. */
export async function quickLaunchOpen(path: string, entryId: string): Promise<void> {
  await normalised(invoke('quick_launch_open_cmd', { path, entryId }));
}

export function sideGroupItemAdd(id: string, path: string): Promise<AppState> {
  return normalised(invoke('side_group_item_add_cmd', { id, path }));
}
