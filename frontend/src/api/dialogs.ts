// The commands of the batch-rename, folder-sync and template dialogs. Every
// failure reaches the caller as ApiError.
import { invoke } from '../bridge/bridge';
import { errorText } from '../i18n/errorText';
import { ApiError, normalised } from './backend';

/** The note a dialog shows for a failed call. */
export function failureNote(e: unknown): string {
  const err = ApiError.wrap(e);
  return errorText(err.code, err.message);
}

export interface BatchItem {
  path: string;
  name: string;
  isDir: boolean;
}

export type RuleScope = 'stem' | 'ext' | 'all';
export type RulePosition = 'prefix' | 'suffix';

export interface ReplaceRule {
  kind: 'replace';
  find: string;
  replacement: string;
  regex: boolean;
  caseSensitive: boolean;
  scope: RuleScope;
}

export interface InsertRule {
  kind: 'insert';
  position: RulePosition;
  text: string;
}

export interface NumberRule {
  kind: 'number';
  position: RulePosition;
  start: number;
  step: number;
  pad: number;
  sep: string;
}

export interface CaseRule {
  kind: 'case';
  mode: 'lower' | 'upper' | 'capitalize';
  scope: RuleScope;
}

export type RenameRule = ReplaceRule | InsertRule | NumberRule | CaseRule;

export interface BatchArgs {
  dir: string;
  items: readonly BatchItem[];
  rules: readonly RenameRule[];
}

export type PlanStatus = 'ok' | 'unchanged' | 'conflict' | 'invalid';

export interface PlanEntry {
  path: string;
  from: string;
  to: string;
  status: PlanStatus | string;
}

export interface RenamePlan {
  entries: PlanEntry[];
  okCount: number;
  unchangedCount: number;
  conflictCount: number;
  invalidCount: number;
  canApply: boolean;
}

export interface ApplyReport {
  done: number;
  failed: number;
  errors: Array<{ from: string; code: string; message: string }>;
}

export function renameBatchPreview(args: BatchArgs): Promise<{ plan: RenamePlan }> {
  return normalised(invoke<{ plan: RenamePlan }>('rename_batch_preview', { args }));
}

export function renameBatchApply(args: BatchArgs): Promise<{ report: ApplyReport }> {
  return normalised(invoke<{ report: ApplyReport }>('rename_batch_apply', { args }));
}

export type SyncDirection = 'ltr' | 'rtl' | 'both';

export interface SyncArgs {
  left: string;
  right: string;
  direction: SyncDirection;
  deleteExtras: boolean;
}

export interface SyncOp {
  action: 'copyLtr' | 'copyRtl' | 'deleteL' | 'deleteR' | string;
  rel: string;
  reason: 'missing' | 'newer' | 'extra' | string;
}

export interface SyncPlan {
  left: string;
  right: string;
  direction: string;
  ops: SyncOp[];
  copyLtr: number;
  copyRtl: number;
  deleteL: number;
  deleteR: number;
  skip: number;
  conflict: number;
  truncated: boolean;
  scanned: number;
}

export interface SyncReport {
  done: number;
  failed: number;
  errors: Array<{ rel: string; code: string; message: string }>;
}

export function syncPreview(args: SyncArgs): Promise<SyncPlan> {
  return normalised(invoke<SyncPlan>('sync_preview_cmd', { args }));
}

export function syncApply(args: SyncArgs): Promise<SyncReport> {
  return normalised(invoke<SyncReport>('sync_apply_cmd', { args }));
}

export interface TemplateList {
  dir: string;
  items: Array<{ name: string; size: number }>;
}

export function templateList(): Promise<TemplateList> {
  return normalised(invoke<TemplateList>('template_list_cmd', {}));
}

/** Copies the template into dir under a free name; answers the new file's path. */
export function templateCreate(dir: string, name: string): Promise<string> {
  return normalised(invoke<string>('template_create_cmd', { dir, name }));
}
