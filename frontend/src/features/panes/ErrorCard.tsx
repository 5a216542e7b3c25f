import { translate } from '../../i18n/i18n';
import { errorText } from '../../i18n/errorText';
import type { PaneError } from './types';

/** The pane's last failure, over the top of its list area, until dismissed. */
export function ErrorCard({ error, onDismiss }: { error: PaneError; onDismiss: () => void }) {
  return (
    <div className="error-card" role="alert">
      <div className="error-title">{translate('err.title')}</div>
      <div className="error-text">{errorText(error.code, error.message)}</div>
      {error.path && <div className="error-path">{error.path}</div>}
      <div className="error-actions">
        <button type="button" className="btn" onClick={onDismiss}>
          {translate('err.dismiss')}
        </button>
      </div>
    </div>
  );
}
