import { translate } from '../i18n/i18n';

/** A dialog's title with its close button. */
export function DialogHead({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <div className="dlg-head">
      <span className="dlg-title">{title}</span>
      <button type="button" className="btn" onClick={onClose}>
        {translate('preview.close')}
      </button>
    </div>
  );
}
