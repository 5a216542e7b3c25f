// The main window's one hub of state: the page's copy of the stored state,
// the preferences, the detected launchers, the status note, the open
// dialogs and each mounted pane's state (stores/panes). Components read it through useShell and change it only through
// the store's actions, so each rule about the copy lives in one place.
import { createContext, useContext, useSyncExternalStore } from 'react';
import { preview as readPreview, quickLaunchDetect, setPrefs as sendPrefs, stateLog } from '../api/backend';
import { failureText } from '../api/failureText';
import type { RemoteConn } from '../api/remote';
import type { BatchItem } from '../api/dialogs';
import type { AppState, FolderView, LogRecord, Prefs, QlItem } from '../api/types';
import { translate } from '../i18n/i18n';
import { baseName } from '../lib/paths';
import { applyTheme } from '../theme/applyTheme';
import { EMPTY_PANE, PaneStore, type PaneSlice } from './panes';

export const DEFAULT_PREFS: Prefs = {
  sortBy: 'name',
  sortDir: 'asc',
  showHidden: false,
  theme: 'system',
  lang: 'en',
  viewMode: 'details',
  keymap: 'explorer',
  groupBy: 'none',
  columns: ['size', 'mtime', 'type'],
};

/** The stored preferences over the copy; fields the store left out keep theirs. */
export function mergePrefs(copy: Prefs, stored: Partial<Prefs> | null | undefined): Prefs {
  const out = { ...copy };
  for (const [k, v] of Object.entries(stored ?? {})) {
    if (v !== null && v !== undefined && k in out) (out as Record<string, unknown>)[k] = v;
  }
  return out;
}

export type ShellMode = 'browser' | 'settings';

export interface PreviewState {
  name: string;
  text: string;
  truncated: boolean;
  binary: boolean;
}

/** Where a new file from a template goes, and which pane to refresh after. */
export interface TemplateTarget {
  dir: string;
  paneId: number;
}

/** The entries a batch rename takes, in their folder, and the pane to reload after. */
export interface BatchTarget {
  paneId: number;
  dir: string;
  items: BatchItem[];
}

/** The entries a pane asks to send to the trash, while its confirmation is open. */
export interface DeleteTarget {
  paneId: number;
  paths: string[];
}

/** The side bar's group dialog: what it does, to which group, and the name being edited. */
export interface GroupDialogState {
  mode: 'create' | 'rename' | 'delete';
  id: string;
  /** The name being edited (create, rename) or the group's name (delete). */
  name: string;
}

export interface ShellDialogs {
  remote: boolean;
  sync: boolean;
  template: TemplateTarget | null;
  batchRename: BatchTarget | null;
  deleteConfirm: DeleteTarget | null;
  group: GroupDialogState | null;
  shelfClear: boolean;
  /** The operation log's records; null while the dialog is closed. */
  ledger: LogRecord[] | null;
  preview: PreviewState | null;
  previewBusy: boolean;
}

export interface ShellSnapshot {
  /** The stored state as the last whole-state reply gave it; null before the first. */
  state: AppState | null;
  prefs: Prefs;
  /** The launchers as the last detection gave them. */
  launchers: QlItem[];
  /** The application's version, once read; only the settings page shows it. */
  version: string;
  note: string;
  mode: ShellMode;
  dialogs: ShellDialogs;
  /** Each mounted pane's state by pane id. */
  panes: Readonly<Record<number, PaneSlice>>;
  /** The id of the pane the keys, the side bar and the status bar act on. */
  activePane: number;
}

const CLOSED: ShellDialogs = {
  remote: false,
  sync: false,
  template: null,
  batchRename: null,
  deleteConfirm: null,
  group: null,
  shelfClear: false,
  ledger: null,
  preview: null,
  previewBusy: false,
};
const NO_FOLDER_VIEWS: Readonly<Record<string, FolderView>> = {};

export class ShellStore {
  private snapshot: ShellSnapshot;
  private readonly listeners = new Set<() => void>();
  // Only the newest preview request may fill the dialog.
  private previewSeq = 0;

  constructor(prefs: Prefs = DEFAULT_PREFS) {
    this.snapshot = {
      state: null,
      prefs,
      launchers: [],
      version: '',
      note: '',
      mode: 'browser',
      dialogs: CLOSED,
      panes: {},
      activePane: 0,
    };
  }

  /** The panes' state and actions, keyed by pane id. */
  readonly panes = new PaneStore({
    panes: () => this.snapshot.panes,
    setPanes: (panes) => this.set({ panes }),
    prefs: () => this.snapshot.prefs,
    folderViews: () => this.snapshot.state?.folderViews ?? NO_FOLDER_VIEWS,
    note: (text) => this.setNote(text),
    dropped: (id) => {
      // A pane that goes takes its open confirmation with it.
      if (this.snapshot.dialogs.deleteConfirm?.paneId === id) this.closeDeleteConfirm();
    },
  });

  readonly get = (): ShellSnapshot => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    const entry = () => listener();
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  };

  private set(patch: Partial<ShellSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private setDialogs(patch: Partial<ShellDialogs>): void {
    this.set({ dialogs: { ...this.snapshot.dialogs, ...patch } });
  }

  /**
   * Every reply that carries the whole state replaces the copy, never merged,
   * and has the launchers detected again, since it may have changed them.
   */
  readonly replaceState = (next: AppState): void => {
    if (typeof next !== 'object' || next === null) return;
    this.set({ state: next });
    this.detectLaunchers();
  };

  /** The connection commands' lists replace only the saved connections. */
  readonly replaceRemoteConns = (conns: RemoteConn[]): void => {
    const { state } = this.snapshot;
    if (state) this.set({ state: { ...state, remoteConns: conns } });
  };

  /** The state read at start-up: replaces the copy, and its preferences go over the page's. */
  readonly loadStored = (stored: AppState): void => {
    this.replaceState(stored);
    this.applyPrefs(mergePrefs(this.snapshot.prefs, stored.prefs));
  };

  /** A failed detection keeps the old list. */
  readonly detectLaunchers = (): void => {
    quickLaunchDetect().then(
      (list) => {
        // The same launchers again leave the copy, and whoever shows it, as they are.
        if (Array.isArray(list) && JSON.stringify(list) !== JSON.stringify(this.snapshot.launchers)) this.set({ launchers: list });
      },
      (e) => console.error('ql detect failed', e),
    );
  };

  readonly setVersion = (version: string): void => {
    if (version !== this.snapshot.version) this.set({ version });
  };

  /** Takes the preferences as the page's copy and applies their theme. */
  readonly applyPrefs = (next: Prefs): void => {
    this.set({ prefs: next });
    applyTheme(next);
  };

  /** A preference change applies at once; its reply replaces the state copy. */
  readonly changePrefs = (patch: Partial<Prefs>): void => {
    this.applyPrefs({ ...this.snapshot.prefs, ...patch });
    sendPrefs(patch).then(this.replaceState, () => this.setNote(translate('err.io')));
  };

  readonly setNote = (text: string): void => {
    this.set({ note: text });
  };

  /** A failed command's text becomes the note. */
  readonly fail = (e: unknown): void => {
    this.setNote(failureText(e));
  };

  readonly setMode = (mode: ShellMode): void => {
    this.set({ mode });
  };

  readonly setActivePane = (activePane: number): void => {
    if (activePane !== this.snapshot.activePane) this.set({ activePane });
  };

  readonly openRemote = (): void => this.setDialogs({ remote: true });
  readonly closeRemote = (): void => this.setDialogs({ remote: false });
  readonly openSync = (): void => this.setDialogs({ sync: true });
  readonly closeSync = (): void => this.setDialogs({ sync: false });
  readonly openTemplate = (target: TemplateTarget): void => this.setDialogs({ template: target });
  readonly closeTemplate = (): void => this.setDialogs({ template: null });
  readonly openBatchRename = (target: BatchTarget): void => this.setDialogs({ batchRename: target });
  readonly closeBatchRename = (): void => this.setDialogs({ batchRename: null });
  readonly openDeleteConfirm = (paneId: number, paths: string[]): void => {
    if (paths.length) this.setDialogs({ deleteConfirm: { paneId, paths } });
  };
  readonly closeDeleteConfirm = (): void => this.setDialogs({ deleteConfirm: null });
  /** Opens, changes (the name being edited) or closes the group dialog. */
  readonly setGroupDialog = (group: GroupDialogState | null): void => this.setDialogs({ group });
  readonly setShelfClear = (shelfClear: boolean): void => this.setDialogs({ shelfClear });

  /** Opens the log of the latest operations; a failed read shows it empty. */
  readonly openLedger = (): void => {
    stateLog(50).then(
      (list) => this.setDialogs({ ledger: Array.isArray(list) ? list : [] }),
      () => this.setDialogs({ ledger: [] }),
    );
  };
  readonly closeLedger = (): void => this.setDialogs({ ledger: null });

  /** Opens the preview of a file at once and fills it when its head arrives. */
  readonly openPreview = (path: string): void => {
    const name = baseName(path);
    const mine = ++this.previewSeq;
    this.setDialogs({ previewBusy: true, preview: { name, text: '', truncated: false, binary: false } });
    readPreview(path)
      .then(
        (head) => {
          if (mine !== this.previewSeq || !this.snapshot.dialogs.preview) return;
          this.setDialogs({ preview: { name, text: String(head?.text ?? ''), truncated: !!head?.truncated, binary: !!head?.binary } });
        },
        (e) => {
          if (mine !== this.previewSeq) return;
          this.fail(e);
          this.setDialogs({ preview: null });
        },
      )
      .finally(() => {
        if (mine === this.previewSeq) this.setDialogs({ previewBusy: false });
      });
  };

  readonly closePreview = (): void => {
    this.previewSeq++;
    this.setDialogs({ preview: null, previewBusy: false });
  };
}

const ShellContext = createContext<ShellStore | null>(null);

/** Puts a store under the components it wraps. */
export const ShellProvider = ShellContext.Provider;

/** The store of the enclosing provider, for its actions. */
export function useShellStore(): ShellStore {
  const store = useContext(ShellContext);
  if (!store) throw new Error('useShellStore outside a ShellProvider');
  return store;
}

/**
 * One value of the store, re-rendering when it changes. The selector must
 * return a value the store holds (or a primitive), never a new object.
 */
export function useShell<T>(select: (s: ShellSnapshot) => T): T {
  const store = useShellStore();
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

/** One value of a pane's slice (the empty slice while the pane is not mounted). */
export function usePane<T>(paneId: number, select: (s: PaneSlice) => T): T {
  return useShell((s) => select(s.panes[paneId] ?? EMPTY_PANE));
}
