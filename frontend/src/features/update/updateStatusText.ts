import type { UpdateState } from '../../api/update';
import { translate } from '../../i18n/i18n';

/** One line about the updater's state; empty for a phase with nothing to say. */
export function updateStatusText(state: UpdateState): string {
  switch (state.phase) {
    case 'available':
      return translate('update.available', { version: state.version ?? '' });
    case 'downloading':
      return translate('update.downloading', { percent: Math.round(state.percent) });
    case 'ready':
      return translate('update.ready');
    case 'error':
      return translate('update.error', { error: state.error ?? '' });
    default:
      return '';
  }
}
