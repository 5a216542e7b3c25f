// Asks before entries go to the trash.
import { translate } from '../../i18n/i18n';
import { ModalDialog } from '../../ui/ModalDialog';

export interface DeleteDialogProps {
  /** The name of the first pending entry, or null while nothing waits. */
  name: string | null;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DeleteDialog({ name, onConfirm, onCancel }: DeleteDialogProps) {
  return (
    <ModalDialog className="dlg delete-dlg" open={name !== null} onClose={onCancel}>
      {name !== null && (
        <div className="dlg-body">
          <div className="dlg-head">
            <span className="dlg-title">{translate('common.delete')}</span>
          </div>
          <div className="dlg-note">{translate('ctx.deleteConfirm', { name })}</div>
          <div className="dlg-actions">
            <button type="button" className="btn" onClick={onCancel}>
              {translate('common.cancel')}
            </button>
            <button type="button" className="btn btn-danger" onClick={onConfirm}>
              {translate('common.delete')}
            </button>
          </div>
        </div>
      )}
    </ModalDialog>
  );
}
