// The update dialog: the offered version and its notes, the download's
// progress, then the install button. It cannot be dismissed with Escape or
// the backdrop; Later closes it.
import type { UpdateState } from '../../api/update';
import { translate } from '../../i18n/i18n';
import { ModalDialog } from '../../ui/ModalDialog';

export interface UpdateDialogProps {
  state: UpdateState | null;
  open: boolean;
  onLater: () => void;
  onAccept: () => Promise<void>;
  onInstall: () => Promise<void>;
  /** Where a failure of Update Now or Install is shown, as its own text. */
  onNote: (text: string) => void;
}

/** A failure as the native side gave it: a plain message stays itself. */
export function rawText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

function title(state: UpdateState): string {
  if (state.phase === 'downloading') return translate('update.downloading', { percent: Math.round(state.percent) });
  if (state.phase === 'ready') return translate('update.ready');
  return translate('update.available', { version: state.version ?? '' });
}

export function UpdateDialog({ state, open, onLater, onAccept, onInstall, onNote }: UpdateDialogProps) {
  const later = (
    <button type="button" className="btn" onClick={onLater}>
      {translate('update.later')}
    </button>
  );
  // Later beside the phase's primary action, whose failure becomes the note.
  const actions = (label: string, run: () => Promise<void>) => (
    <div className="dlg-actions">
      {later}
      <button type="button" className="btn btn-primary" onClick={() => run().catch((e) => onNote(rawText(e)))}>
        {label}
      </button>
    </div>
  );
  const percent = state ? Math.round(state.percent) : 0;
  return (
    <ModalDialog className="dlg up-dlg" open={open} onClose={onLater} dismissible={false}>
      {state && (
        <div className="dlg-body">
          <div className="dlg-head">
            <span className="dlg-title">{title(state)}</span>
            {later}
          </div>
          {state.phase === 'available' && (
            <>
              {state.notes && <pre className="up-notes">{state.notes}</pre>}
              {actions(translate('update.startDownload'), onAccept)}
            </>
          )}
          {state.phase === 'downloading' && (
            <div className="up-progress" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
              <div className="up-progress-fill" style={{ width: `${Math.min(100, Math.max(0, state.percent))}%` }} />
            </div>
          )}
          {state.phase === 'ready' && actions(translate('update.install'), onInstall)}
        </div>
      )}
    </ModalDialog>
  );
}
