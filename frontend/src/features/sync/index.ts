export { SyncDialog, type SyncDialogProps } from './SyncDialog';
