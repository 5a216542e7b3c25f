export { FilePane } from './FilePane';
export { filterEntries } from './usePaneView';
export type { BatchItem, BatchRenameDialogProps, DropPayload, FilePaneProps, PaneError, PaneLauncher } from './types';
