import type { UpdateState } from '../../api/update';
import { translate } from '../../i18n/i18n';
import { Icon } from '../../ui/Icon';
import { updateStatusText } from './updateStatusText';

export interface UpdateStatusButtonProps {
  state: UpdateState | null;
  dismissed: boolean;
  onClick: () => void;
}

/** The status bar's word on the updater, while the dialog is away or the update failed. */
export function UpdateStatusButton({ state, dismissed, onClick }: UpdateStatusButtonProps) {
  if (!state || state.phase === 'idle' || !(dismissed || state.phase === 'error')) return null;
  return (
    <button type="button" className="status-btn" title={translate('update.check')} onClick={onClick}>
      <Icon name="refresh" /> {updateStatusText(state)}
    </button>
  );
}
