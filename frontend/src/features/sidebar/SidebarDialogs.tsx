// The side bar's dialogs: creating, renaming and deleting a group, and the
// confirmation before the shelf is emptied.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { sideGroupAdd, sideGroupRemove, sideGroupRename } from '../../api/sidebar';
import type { AppState } from '../../api/types';
import { translate } from '../../i18n/i18n';
import type { GroupDialogState } from '../../stores/shell';
import { ModalDialog } from '../../ui/ModalDialog';

export type { GroupDialogState };

function Actions({ primary, onCancel, onPrimary }: { primary: string; onCancel: () => void; onPrimary: () => void }) {
  return (
    <div className="dlg-actions">
      <button type="button" className="btn" onClick={onCancel}>
        {translate('batch.cancel')}
      </button>
      <button type="button" className="btn btn-primary" onClick={onPrimary}>
        {primary}
      </button>
    </div>
  );
}

export interface GroupDialogProps {
  dialog: GroupDialogState | null;
  onChange: (next: GroupDialogState | null) => void;
  /** Sends a command whose reply is the new state; resolves with whether it succeeded. */
  apply: (call: Promise<AppState>) => Promise<boolean>;
}

export function GroupDialog({ dialog, onChange, apply }: GroupDialogProps) {
  const input = useRef<HTMLInputElement>(null);
  const editing = dialog !== null && dialog.mode !== 'delete';
  useEffect(() => {
    if (editing) input.current?.focus();
  }, [editing, dialog?.mode, dialog?.id]);

  const close = () => onChange(null);
  const submit = async () => {
    if (!dialog) return;
    const call =
      dialog.mode === 'create'
        ? sideGroupAdd(dialog.name)
        : dialog.mode === 'rename'
          ? sideGroupRename(dialog.id, dialog.name)
          : sideGroupRemove(dialog.id);
    if (await apply(call)) close();
  };
  const onInputKey = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      void submit();
    }
  };

  return (
    <ModalDialog className="dlg group-dlg" open={dialog !== null} onClose={close}>
      {dialog && (
        <div className="dlg-body">
          {dialog.mode === 'delete' ? (
            <>
              <div className="dlg-head">
                <span className="dlg-title">{translate('group.deleteConfirm', { name: dialog.name })}</span>
              </div>
              <div className="dlg-note">{translate('group.deleteNote')}</div>
              <Actions primary={translate('common.delete')} onCancel={close} onPrimary={() => void submit()} />
            </>
          ) : (
            <>
              <div className="dlg-head">
                <span className="dlg-title">{translate(dialog.mode === 'create' ? 'group.create' : 'group.rename')}</span>
              </div>
              <label className="dlg-field">
                <span>{translate('group.name')}</span>
                <input
                  ref={input}
                  type="text"
                  className="text-input"
                  value={dialog.name}
                  onChange={(e) => onChange({ ...dialog, name: e.target.value })}
                  onKeyDown={onInputKey}
                />
              </label>
              <Actions primary={translate('common.save')} onCancel={close} onPrimary={() => void submit()} />
            </>
          )}
        </div>
      )}
    </ModalDialog>
  );
}

export interface ShelfClearDialogProps {
  open: boolean;
  count: number;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ShelfClearDialog({ open, count, onCancel, onConfirm }: ShelfClearDialogProps) {
  return (
    <ModalDialog className="dlg shelf-clear-dlg" open={open} onClose={onCancel}>
      {open && (
        <div className="dlg-body">
          <div className="dlg-head">
            <span className="dlg-title">{translate('shelf.clearTitle')}</span>
          </div>
          <div className="dlg-note">{translate('shelf.clearConfirm', { count })}</div>
          <Actions primary={translate('shelf.confirmClear')} onCancel={onCancel} onPrimary={onConfirm} />
        </div>
      )}
    </ModalDialog>
  );
}
