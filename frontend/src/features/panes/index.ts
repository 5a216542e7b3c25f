export { FilePane, filterEntries } from './FilePane';
export type { DropPayload, FilePaneProps, PaneError, PaneLauncher } from './types';
