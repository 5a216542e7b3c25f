// The components other parts of the page plug into the shell. Each is
// optional: without it the shell leaves its place empty.
import type { ComponentType } from 'react';
import type { SyncReport } from '../api/dialogs';
import type { RemoteConn } from '../api/remote';
import type { FolderView } from '../api/types';
import type { BatchRenameDialogProps } from '../features/panes';
import type { SettingsPageProps } from '../features/settings';
import type { SidebarProps } from '../features/sidebar';

export type { SettingsPageProps } from '../features/settings';
export type { SidebarProps } from '../features/sidebar';

export interface RemoteDialogProps {
  conns: RemoteConn[];
  /** Replaces only the saved connections of the shell's state copy. */
  onChanged: (conns: RemoteConn[]) => void;
  onClose: () => void;
}

/** What the shell reads of a finished batch rename. */
export type BatchReportLike = { done: number; failed: number };

/** What the shell reads of a finished sync. */
export type SyncReportLike = Pick<SyncReport, 'done' | 'failed'>;

export interface SyncDialogProps {
  initLeft: string;
  initRight: string;
  onClose: () => void;
  /** After an apply; a report without failures closes the dialog. */
  onApplied: (report: SyncReportLike, left: string, right: string) => void;
}

export interface TemplateDialogProps {
  dir: string;
  onClose: () => void;
  onCreated: (path: string, name: string) => void;
}

export interface ShellSlots {
  Sidebar?: ComponentType<SidebarProps>;
  SettingsPage?: ComponentType<SettingsPageProps>;
  RemoteDialog?: ComponentType<RemoteDialogProps>;
  SyncDialog?: ComponentType<SyncDialogProps>;
  TemplateDialog?: ComponentType<TemplateDialogProps>;
  /** Opened through the store (openBatchRename) for a pane's selection of several entries. */
  BatchRenameDialog?: ComponentType<BatchRenameDialogProps>;
}

export type { BatchRenameDialogProps, FolderView };
