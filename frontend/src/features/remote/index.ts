export { RemoteConnectionsDialog, type RemoteConnectionsDialogProps } from './RemoteConnectionsDialog';
