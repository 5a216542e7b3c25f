export { UpdateDialog, rawText, type UpdateDialogProps } from './UpdateDialog';
export { UpdateStatusButton } from './UpdateStatusButton';
export { updateStatusText } from './updateStatusText';
export { useUpdateDialog, type UpdateDialogControl } from './useUpdateDialog';
