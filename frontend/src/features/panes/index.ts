export { FilePane, filterEntries } from './FilePane';
export type { BatchItem, BatchRenameDialogProps, DropPayload, FilePaneProps, PaneError, PaneLauncher } from './types';
