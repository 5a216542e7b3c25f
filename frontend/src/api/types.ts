// The records the command table sends and answers with, under the page's
// names. Their fields come from the build's manifest (api/records.gen.ts);
// only what the table leaves untyped is written here.
import type { FolderViewPatchIn } from './records.gen';

export type {
  AppAction as ShellAction,
  AppState,
  ColorRule,
  DriveInfo,
  Entry,
  FavItem,
  FolderView,
  FsTransferArgs as TransferArgs,
  Listing,
  QlEntryIn as QlEntry,
  QlItem,
  RecentItem,
  SearchHit,
  SearchResult,
  ShelfItem,
  SideGroup,
  TextHead,
  ViewPrefs as Prefs,
  ViewPreset,
  ViewPresetIn as ViewPresetFields,
} from './records.gen';

/** A folder's own view settings to store; every field null removes them. */
export type FolderViewPatch = FolderViewPatchIn;

/** One line of the operation log; the log keeps its lines as they were written, untyped. */
export interface LogRecord {
  action: string;
  detail: string;
  section: string;
  ts: number;
}
