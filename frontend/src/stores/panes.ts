// Each mounted pane's state in the shell store, keyed by pane id: its folder
// and listing, history, selection, columns, filter and search, with the
// actions that change them. A pane's slice is made when the pane mounts and
// dropped when it unmounts, so a pane mounted again starts fresh, and a
// reply that arrives for a dropped slice is dropped with it.
import { ApiError, listDir, listDirAfterHead, parentDir, searchDir, takeHead, transferPath } from '../api/backend';
import type { Entry, FolderView, Listing, Prefs, SearchResult } from '../api/types';
import { translate } from '../i18n/i18n';
import { isSftpPath } from '../lib/addresses';
import { resolveFolderView, viewDefaults, type EffectiveView } from '../lib/folderView';
import { baseName } from '../lib/paths';
import { dropPaths, NO_SELECTION, type PaneSelection } from '../lib/selection';
import { getClipboard, setClipboard } from './clipboard';

/** The last failure a pane shows in its error card. */
export interface PaneError {
  code: string;
  message: string;
  path: string;
}

export interface PaneHistory {
  back: string[];
  fwd: string[];
}

export interface ColumnsState {
  /** The first is the current folder. */
  paths: string[];
  cache: Readonly<Record<string, Listing>>;
}

export interface PaneSearch {
  result: SearchResult;
  query: string;
}

export interface PaneSlice {
  listing: Listing | null;
  /**
   * While the first load of a pane still runs, the first rows of its listing
   * as the native side read them ahead: the list shows them, nothing else
   * takes them for the folder's content (no selection, count or action sees
   * them), and the whole listing replaces them.
   */
  head: Listing | null;
  loading: boolean;
  error: PaneError | null;
  history: PaneHistory;
  selection: PaneSelection;
  columns: ColumnsState;
  /** Counts accepted listings: each one scrolls the list back to the top. */
  scrollEpoch: number;
  filter: string;
  search: PaneSearch | null;
}

/** A pane's report for the status bar. */
export interface PaneStats {
  paneId: number;
  /** The list folder. */
  path: string;
  shown: number;
  selectedCount: number;
  selectedName: string;
  readMs: number;
}

/** The slice of a pane before its first listing, and of a pane not mounted. */
export const EMPTY_PANE: PaneSlice = Object.freeze({
  listing: null,
  head: null,
  loading: false,
  error: null,
  history: { back: [], fwd: [] },
  selection: NO_SELECTION,
  columns: { paths: [], cache: {} },
  scrollEpoch: 0,
  filter: '',
  search: null,
});

const NO_ENTRIES: Entry[] = [];

/** What decides the order and content of a listing: hidden entries and the sort. */
export function listingKey(showHidden: boolean, view: EffectiveView): string {
  return `${showHidden ? 1 : 0}|${view.sortBy}|${view.sortDir}`;
}

/** The entries whose name holds the trimmed filter text, ignoring case. */
export function filterEntries(entries: Entry[], filter: string): Entry[] {
  const q = filter.trim().toLowerCase();
  return q ? entries.filter((e) => e.name.toLowerCase().includes(q)) : entries;
}

export const cwdOf = (s: Pick<PaneSlice, 'listing'>): string => s.listing?.path ?? '';

/** Whether the pane shows the columns view (once it has a folder). */
type Folder = Pick<PaneSlice, 'listing' | 'columns'>;

export const inColumns = (s: Folder, view: EffectiveView): boolean => view.viewMode === 'columns' && s.columns.paths.length > 0;

/** The folder the pane's list shows: the last column in the columns view, else the pane's folder. */
export function listFolderOf(s: Folder, view: EffectiveView): string {
  return inColumns(s, view) ? s.columns.paths[s.columns.paths.length - 1] : cwdOf(s);
}

/** The listing of the list folder, when the pane has it. */
export function shownListingOf(s: Folder, view: EffectiveView): Listing | null {
  return inColumns(s, view) ? (s.columns.cache[listFolderOf(s, view)] ?? null) : s.listing;
}

/** The entries the list shows, filtered. */
export const shownOf = (s: PaneSlice, view: EffectiveView): Entry[] =>
  filterEntries(shownListingOf(s, view)?.entries ?? NO_ENTRIES, s.filter);

/** The pane's figures for the status bar. */
export function statsOf(id: number, s: PaneSlice, view: EffectiveView): PaneStats {
  const paths = s.selection.paths;
  return {
    paneId: id,
    path: listFolderOf(s, view),
    shown: shownOf(s, view).length,
    selectedCount: paths.length,
    selectedName: paths.length === 1 ? baseName(paths[0]) : '',
    readMs: Number(shownListingOf(s, view)?.readMs ?? s.listing?.readMs ?? 0) || 0,
  };
}

function isListing(v: unknown): v is Listing {
  return typeof v === 'object' && v !== null && typeof (v as Listing).path === 'string' && Array.isArray((v as Listing).entries);
}

/** What the pane store reads of the shell store and changes in it. */
export interface PaneHost {
  panes(): Readonly<Record<number, PaneSlice>>;
  setPanes(next: Readonly<Record<number, PaneSlice>>): void;
  prefs(): Prefs;
  folderViews(): Readonly<Record<string, FolderView>>;
  note(text: string): void;
  /** The pane's slice was dropped: what else belongs to the pane goes too. */
  dropped(id: number): void;
}

/** One mount of a pane: its loads' bookkeeping, none of which is shown. */
interface Mount {
  seq: number;
  /** The latest load that is not silent, while it runs. */
  pending: { path: string; record: boolean } | null;
  /**
   * The silent reload that runs, and whether another was asked for meanwhile:
   * a burst of changes on disk (a batch rename of thousands of entries brings
   * dozens of notices) lists the folder twice, not once per notice.
   */
  silentRun: { again: boolean } | null;
  /** The listing key of the latest load asked for, and of the listing shown. */
  requestedKey: string | null;
  acceptedKey: string | null;
}

type Patch = Partial<PaneSlice>;

export class PaneStore {
  private readonly mounts = new Map<number, Mount>();

  constructor(private readonly host: PaneHost) {}

  /** Gives the pane a fresh slice; the function returned drops it, unless a later mount took the id. */
  readonly mount = (id: number): (() => void) => {
    const mine: Mount = { seq: 0, pending: null, silentRun: null, requestedKey: null, acceptedKey: null };
    this.mounts.set(id, mine);
    this.host.setPanes({ ...this.host.panes(), [id]: EMPTY_PANE });
    return () => {
      if (this.mounts.get(id) !== mine) return;
      this.mounts.delete(id);
      const rest = { ...this.host.panes() };
      delete rest[id];
      this.host.setPanes(rest);
      this.host.dropped(id);
    };
  };

  /** The pane's slice as it is now (the empty one when it is not mounted). */
  readonly slice = (id: number): PaneSlice => this.host.panes()[id] ?? EMPTY_PANE;

  /** The mounted panes' ids in order. */
  readonly ids = (): number[] => [...this.mounts.keys()].sort((a, b) => a - b);

  /** A check that stays true while this mount of the pane lives, for work that outlives it. */
  readonly liveness = (id: number): (() => boolean) => {
    const mine = this.mounts.get(id);
    return () => mine !== undefined && this.mounts.get(id) === mine;
  };

  private update(id: number, patch: Patch | ((s: PaneSlice) => Patch)): void {
    const s = this.host.panes()[id];
    if (!s || !this.mounts.has(id)) return;
    this.host.setPanes({ ...this.host.panes(), [id]: { ...s, ...(typeof patch === 'function' ? patch(s) : patch) } });
  }

  /** The pane's effective view of its folder. */
  readonly view = (id: number): EffectiveView =>
    resolveFolderView(this.host.folderViews(), cwdOf(this.slice(id)), viewDefaults(this.host.prefs()));
  readonly cwd = (id: number): string => cwdOf(this.slice(id));
  readonly listFolder = (id: number): string => listFolderOf(this.slice(id), this.view(id));
  readonly shown = (id: number): Entry[] => shownOf(this.slice(id), this.view(id));
  readonly selectedPaths = (id: number): string[] => [...this.slice(id).selection.paths];

  /** Every mounted pane whose list folder is one of the given ones, ignoring case. */
  readonly showing = (...folders: string[]): number[] => {
    const wanted = new Set(folders.filter((f) => f !== '').map((f) => f.toLowerCase()));
    return this.ids().filter((id) => wanted.has(this.listFolder(id).toLowerCase()));
  };

  readonly stats = (id: number): PaneStats => statsOf(id, this.slice(id), this.view(id));

  /**
   * Lists a folder. A load that is not silent shows the loading text and
   * empties the selection; a silent one replaces the listing in place. A
   * silent reload asked for while a navigation still runs reloads that
   * navigation's folder, so the navigation is not lost. One asked for while
   * another silent reload runs waits for it, then runs once for all of them.
   * Each load takes a sequence number; a reply or failure of an overtaken
   * load is dropped whole.
   */
  private load(id: number, path: string, silent: boolean, record: boolean): void {
    const m = this.mounts.get(id);
    if (!m) return;
    if (silent && m.pending) ({ path, record } = m.pending);
    if (!path) return;
    if (silent && m.silentRun) {
      m.silentRun.again = true;
      return;
    }
    // A load that is not silent overtakes the silent one that runs, and what it waited for.
    const run = silent ? { again: false } : null;
    m.silentRun = run;
    const next = () => {
      if (!run || m.silentRun !== run) return;
      m.silentRun = null;
      if (run.again && this.mounts.get(id) === m) this.silentReload(id);
    };
    const mine = ++m.seq;
    const prefs = this.host.prefs();
    const view = resolveFolderView(this.host.folderViews(), path, viewDefaults(prefs));
    // The columns view shows its folders from their listings alone.
    const head =
      !silent && this.slice(id).listing === null && view.viewMode !== 'columns'
        ? takeHead(path, prefs.showHidden, view.sortBy, view.sortDir)
        : null;
    if (!silent) {
      m.pending = { path, record };
      this.update(id, { loading: true, error: null, selection: NO_SELECTION, head });
    }
    const key = listingKey(prefs.showHidden, view);
    m.requestedKey = key;
    const current = () => this.mounts.get(id) === m && mine === m.seq;
    // The load ends in the same update as its outcome, so the rows (or the
    // error) and the end of the loading text come in one render. Shown a
    // head, the pane asks for the whole listing once the head is on the
    // screen: reading and laying out a large reply would hold it up.
    (head ? listDirAfterHead : listDir)(path, prefs.showHidden, view.sortBy, view.sortDir)
      .then((reply) => {
        if (!current()) return;
        if (!isListing(reply)) throw new ApiError('io', 'malformed listing');
        m.pending = null;
        m.acceptedKey = key;
        this.update(id, (s) => accepted(s, reply, record, silent));
      })
      .catch((e) => {
        if (!current()) return;
        const err = ApiError.wrap(e);
        m.pending = null;
        m.requestedKey = m.acceptedKey;
        this.update(id, { loading: false, head: null, error: { code: err.code, message: err.message, path } });
      })
      .finally(next);
  }

  /** Leaving a folder forgets its filter and search. */
  readonly navigate = (id: number, path: string): void => {
    this.update(id, { filter: '', search: null });
    this.load(id, path, false, true);
  };
  readonly refresh = (id: number): void => this.load(id, this.cwd(id), false, false);
  readonly silentReload = (id: number): void => this.load(id, this.cwd(id), true, false);

  // Back and forward: the stacks change at once, before the listing arrives.
  private step(id: number, from: 'back' | 'fwd'): void {
    const s = this.slice(id);
    const to = from === 'back' ? 'fwd' : 'back';
    const target = s.history[from][s.history[from].length - 1];
    if (target === undefined || !this.mounts.has(id)) return;
    const cwd = cwdOf(s);
    const history = { ...s.history, [from]: s.history[from].slice(0, -1), [to]: cwd ? [...s.history[to], cwd] : s.history[to] };
    this.update(id, { history: history as PaneHistory, filter: '', search: null });
    this.load(id, target, false, false);
  }
  readonly back = (id: number): void => this.step(id, 'back');
  readonly forward = (id: number): void => this.step(id, 'fwd');

  /** Up to the parent folder; at a root, or when the parent cannot be had, nothing happens. */
  readonly up = (id: number): void => {
    const here = this.cwd(id);
    if (!here) return;
    const live = this.liveness(id);
    parentDir(here).then(
      (parent) => {
        if (live() && typeof parent === 'string' && parent) this.navigate(id, parent);
      },
      () => {},
    );
  };

  /** Whether the shown listing was made with another key than this one. */
  readonly isStale = (id: number, key: string): boolean => {
    const requested = this.mounts.get(id)?.requestedKey ?? null;
    return this.cwd(id) !== '' && requested !== null && key !== requested;
  };

  readonly select = (id: number, next: PaneSelection | ((s: PaneSelection) => PaneSelection)): void =>
    this.update(id, (s) => ({ selection: typeof next === 'function' ? next(s.selection) : next }));

  readonly setColumns = (id: number, next: (c: ColumnsState) => ColumnsState): void =>
    this.update(id, (s) => {
      const columns = next(s.columns);
      return columns === s.columns ? {} : { columns };
    });

  readonly setError = (id: number, error: PaneError | null): void => this.update(id, { error });

  /** A failed command's error as the pane's error card, while the pane is mounted. */
  readonly fail = (id: number, e: unknown, path: string): void => {
    const err = ApiError.wrap(e);
    this.setError(id, { code: err.code, message: err.message, path });
  };

  /** A new filter text ends the search. */
  readonly setFilter = (id: number, filter: string): void => this.update(id, { filter, search: null });
  readonly endSearch = (id: number): void => this.update(id, { search: null });

  /** Searches the folder tree below the pane's folder for the text. */
  readonly runSearch = (id: number, text: string): void => {
    const query = text.trim();
    const root = this.cwd(id);
    if (!query || !root) return;
    if (isSftpPath(root)) {
      this.host.note(translate('search.remoteUnsupported'));
      return;
    }
    this.setError(id, null);
    const live = this.liveness(id);
    searchDir(root, query, this.host.prefs().showHidden).then(
      (result) => {
        if (!live() || !result || !Array.isArray(result.hits)) return;
        this.update(id, { search: { result, query }, selection: { paths: [], anchor: -1 } });
      },
      (e) => this.fail(id, e, root),
    );
  };

  /** Pastes the page's clipboard into the list folder: each item tried in turn; the first failure is the error card. */
  readonly paste = async (id: number): Promise<void> => {
    const clip = getClipboard();
    if (!clip) {
      this.host.note(translate('clip.clipboardEmpty'));
      return;
    }
    const destDir = this.listFolder(id);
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
    if (first) this.setError(id, { code: first.code, message: first.message, path: '' });
    else this.host.note(translate('clip.pasteDone', { done, fail: failed }));
    this.silentReload(id);
  };
}

/** The slice once a listing is accepted. */
function accepted(s: PaneSlice, reply: Listing, record: boolean, silent: boolean): Patch {
  const prev = cwdOf(s);
  const patch: Patch = { listing: reply, head: null, loading: false, scrollEpoch: s.scrollEpoch + 1 };
  // A silent reload (after a paste, or a change on disk) leaves the card of
  // a failure alone, or it would vanish before it is read.
  if (!silent) patch.error = null;
  if (reply.path !== prev) {
    patch.columns = { paths: [reply.path], cache: { [reply.path]: reply } };
    if (record) patch.history = { back: prev ? [...s.history.back, prev] : s.history.back, fwd: [] };
  } else if (s.listing) {
    // Entries the reload no longer lists leave the selection.
    const gone = new Set(s.listing.entries.map((e) => e.path));
    for (const e of reply.entries) gone.delete(e.path);
    if (gone.size) patch.selection = dropPaths(s.selection, gone);
  }
  return patch;
}
