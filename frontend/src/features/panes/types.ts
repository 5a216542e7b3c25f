import type { ComponentType } from 'react';
import type { BatchItem, BatchRenameDialogProps } from '../../api/dialogs';
import type { ColorRule, FavItem, Listing, FolderView, Prefs } from '../../api/types';
import type { PinyinConverter } from '../../lib/typeAhead';
import type { PaneApi, PaneStats } from '../../stores/panes';

/** The last failure a pane shows in its error card. */
export interface PaneError {
  code: string;
  message: string;
  path: string;
}

/** What a drop carries between panes. */
export interface DropPayload {
  paths: string[];
  fromPath: string;
}

export interface PaneLauncher {
  id: string;
  name: string;
  scope: string;
}

export interface FilePaneProps {
  paneId: number;
  initialPath: string;
  prefs: Prefs;
  lang: string;
  favorites: readonly FavItem[];
  active: boolean;
  onActivate: () => void;
  onCwdChanged: (index: number, path: string) => void;
  onStats: (stats: PaneStats) => void;
  onDropPaths: (destDir: string, payload: DropPayload, paneIndex: number) => void;
  registerApi: (index: number, api: PaneApi | null) => void;
  quickLaunch: readonly PaneLauncher[];
  colorRules: readonly ColorRule[];
  shortcuts: Readonly<Record<string, string>>;
  sideGroups: ReadonlyArray<{ id: string; name: string }>;
  folderViews: Readonly<Record<string, FolderView>>;
  nativeShell: boolean;
  /** The pinyin converter for the type-ahead, loaded on first use. */
  loadPinyin?: () => Promise<PinyinConverter>;
  /** The dialog that renames several entries at once, when the page has one. */
  BatchRenameDialog?: ComponentType<BatchRenameDialogProps>;
}

export type { BatchItem, BatchRenameDialogProps };

export interface ColumnsState {
  /** The first is the current folder. */
  paths: string[];
  cache: Readonly<Record<string, Listing>>;
}
