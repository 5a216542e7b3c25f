import type { BatchItem, BatchRenameDialogProps } from '../../api/dialogs';
import type { PinyinConverter } from '../../lib/typeAhead';

export type { ColumnsState, PaneError } from '../../stores/panes';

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

/** A pane reads its state, the preferences and the stored records from the shell store by its id. */
export interface FilePaneProps {
  paneId: number;
  initialPath: string;
  active: boolean;
  onActivate: () => void;
  onCwdChanged: (index: number, path: string) => void;
  onDropPaths: (destDir: string, payload: DropPayload, paneIndex: number) => void;
  nativeShell: boolean;
  /** The pinyin converter for the type-ahead, loaded on first use. */
  loadPinyin?: () => Promise<PinyinConverter>;
}

export type { BatchItem, BatchRenameDialogProps };
