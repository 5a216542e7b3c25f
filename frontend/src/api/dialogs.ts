// The commands of the batch-rename, folder-sync and template dialogs. Every
// failure reaches the caller as ApiError.
import { invoke, type Sendable } from '../bridge/bridge';
import { errorText } from '../i18n/errorText';
import { ApiError, normalised } from './backend';
import type * as R from './records.gen';

/** The note a dialog shows for a failed call. */
export function failureNote(e: unknown): string {
  const err = ApiError.wrap(e);
  return errorText(err.code, err.message);
}

export type {
  ApplyReport,
  BatchItem,
  CaseRule,
  InsertRule,
  NumberRule,
  PlanEntry,
  RenamePlan,
  ReplaceRule,
  SyncArgs,
  SyncOp,
  SyncPlan,
  SyncReport,
  TemplateList,
} from './records.gen';

/** One rule of a batch rename: the table reads one record a kind. */
export type RenameRule = R.RenameBatchPreviewArgs['rules'][number];
export type RuleScope = R.ReplaceRule['scope'];
export type RulePosition = R.InsertRule['position'];
export type PlanStatus = R.PlanEntry['status'];

/** The entries and the rules both batch commands take, as a caller holds them. */
export type BatchArgs = Sendable<R.RenameBatchPreviewArgs>;

/** What a batch-rename dialog is given: the pane opens one for a selection of several entries. */
export interface BatchRenameDialogProps {
  /** The folder the pane shows. */
  dir: string;
  /** The selected entries in the pane's order. */
  items: readonly R.BatchItem[];
  onClose: () => void;
  /** After a successful apply, with its report. */
  onApplied: (report: R.ApplyReport) => void;
}

export function renameBatchPreview(args: BatchArgs): Promise<{ plan: R.RenamePlan }> {
  return normalised(invoke('rename_batch_preview', { args }));
}

export function renameBatchApply(args: BatchArgs): Promise<{ report: R.ApplyReport }> {
  return normalised(invoke('rename_batch_apply', { args }));
}

/** The directions the sync dialog offers; the table checks the text. */
export type SyncDirection = 'ltr' | 'rtl' | 'both';

export function syncPreview(args: R.SyncArgs): Promise<R.SyncPlan> {
  return normalised(invoke('sync_preview_cmd', { args }));
}

export function syncApply(args: R.SyncArgs): Promise<R.SyncReport> {
  return normalised(invoke('sync_apply_cmd', { args }));
}

export function templateList(): Promise<R.TemplateList> {
  return normalised(invoke('template_list_cmd', {}));
}

/** Copies the template into dir under a free name; answers the new file's path. */
export function templateCreate(dir: string, name: string): Promise<string> {
  return normalised(invoke('template_create_cmd', { dir, name }));
}
