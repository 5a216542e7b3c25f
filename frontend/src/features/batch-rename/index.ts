export { BatchRenameDialog, type BatchRenameDialogProps } from './BatchRenameDialog';
