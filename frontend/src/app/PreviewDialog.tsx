import { translate } from '../i18n/i18n';
import type { PreviewState } from '../stores/shell';
import { ModalDialog } from '../ui/ModalDialog';
import { DialogHead } from './DialogHead';

/** The first part of a file as text, or the note that it is binary. */
export function PreviewDialog({ preview, busy, onClose }: { preview: PreviewState | null; busy: boolean; onClose: () => void }) {
  return (
    <ModalDialog className="dlg preview-dlg" open={preview !== null} onClose={onClose}>
      {preview && (
        <div className="dlg-body">
          <DialogHead title={translate('preview.title', { name: preview.name })} onClose={onClose} />
          {busy ? (
            <div className="dlg-note">…</div>
          ) : preview.binary ? (
            <div className="dlg-note">{translate('preview.binary')}</div>
          ) : (
            <>
              <pre className="preview-pre">{preview.text}</pre>
              {preview.truncated && <div className="dlg-note">{translate('preview.more')}</div>}
            </>
          )}
        </div>
      )}
    </ModalDialog>
  );
}
