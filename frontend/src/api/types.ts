// The records the command table answers with, as the page reads them.

export interface Entry {
  name: string;
  path: string;
  isDir: boolean;
  isHidden: boolean;
  readonly: boolean;
  createdMs: number;
  size: number;
  mtimeMs: number;
}

export interface Listing {
  path: string;
  entries: Entry[];
  truncated: boolean;
  total: number;
  readMs: number;
}

export interface DriveInfo {
  letter: string;
  root: string;
  label: string | null;
  kind: string;
  freeBytes: number;
  totalBytes: number;
}

export interface TextHead {
  text: string;
  truncated: boolean;
  binary: boolean;
}

export interface SearchHit {
  path: string;
  name: string;
  isDir: boolean;
  readonly: boolean;
  size: number;
  mtimeMs: number;
}

export interface SearchResult {
  root: string;
  hits: SearchHit[];
  truncated: boolean;
  scanned: number;
  readMs: number;
}

export interface LogRecord {
  action: string;
  detail: string;
  section: string;
  ts: number;
}

export interface Prefs {
  sortBy: string;
  sortDir: string;
  showHidden: boolean;
  theme: string;
  lang: string;
  viewMode: string;
  keymap: string;
  groupBy: string;
  columns: string[];
}

export interface FavItem {
  path: string;
  name: string;
  addedAt: number;
}

export interface RecentItem {
  path: string;
  name: string;
  visitedAt: number;
}

/** A folder's own view settings; null leaves a field to the folders above and the preferences. */
export interface FolderView {
  viewMode: string | null;
  sortBy: string | null;
  sortDir: string | null;
  groupBy: string | null;
}

export type FolderViewPatch = FolderView;

export interface ColorRule {
  id: string;
  kind: string;
  value: string;
  color: string;
}

/** A path collected on the shelf; always a local one. */
export interface ShelfItem {
  path: string;
  name: string;
  isDir: boolean;
  addedAt: number;
}

export interface SideGroup {
  id: string;
  name: string;
  items: { path: string; name: string }[];
}

/** One launcher as detected: the built-in ones first, then the user's own. */
export interface QlItem {
  id: string;
  name: string;
  program: string;
  args: string[];
  scope: 'dir' | 'file' | 'both' | string;
  builtin: boolean;
  available: boolean;
  enabled: boolean;
}

/** The view settings a preset keeps. */
export interface ViewPresetFields {
  viewMode: string;
  sortBy: string;
  sortDir: string;
  groupBy: string;
  columns: string[];
}

/** A named set of view settings; the store makes its id ("vp-" and a number). */
export interface ViewPreset extends ViewPresetFields {
  id: string;
  name: string;
}

/** A custom launcher as the page sends it: the id is the page's own ("c-" and a time). */
export interface QlEntry {
  id: string;
  name: string;
  program: string;
  args: string[];
  scope: string;
}

/** The whole stored state; the parts the page reads are typed as they land. */
export interface AppState {
  favorites: FavItem[];
  recents: RecentItem[];
  prefs: Prefs;
  workspace: { layout: string; panes: { path: string }[] };
  remoteConns: unknown[];
  shelf: ShelfItem[];
  quickLaunch: unknown;
  colorRules: ColorRule[];
  shortcuts: Record<string, string>;
  sideGroups: SideGroup[];
  folderViews: Record<string, FolderView>;
  viewPresets: ViewPreset[];
}

export interface ShellAction {
  label: string;
  action: string;
}

export interface TransferArgs {
  src: string;
  destDir: string;
  action: 'copy' | 'move';
  overwrite: boolean;
}
