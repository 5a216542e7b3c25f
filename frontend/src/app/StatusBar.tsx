import type { ReactNode } from 'react';
import { translate } from '../i18n/i18n';
import type { InAppClipboard } from '../stores/clipboard';
import type { PaneStats } from '../stores/panes';
import { Icon } from '../ui/Icon';

export interface StatusBarProps {
  /** The active pane's last report. */
  stats: PaneStats | undefined;
  clipboard: InAppClipboard | null;
  note: string;
  /** The updater's status button, when it shows. */
  update?: ReactNode;
  onLedger: () => void;
}

export function StatusBar({ stats, clipboard, note, update, onLedger }: StatusBarProps) {
  const selected = stats?.selectedCount ?? 0;
  return (
    <footer className="statusbar">
      <span className="status-items">{stats?.path ? translate('status.items', { count: stats.shown }) : '—'}</span>
      {selected === 1 && <span className="status-sel">{translate('status.selected', { name: stats!.selectedName })}</span>}
      {selected > 1 && <span className="status-sel">{translate('sel.count', { count: selected })}</span>}
      {clipboard && (
        <span className="clip-indicator" title={translate('clip.paste')}>
          <Icon name="clipboard" />{' '}
          {translate('clip.indicator', {
            count: clipboard.items.length,
            mode: translate(clipboard.mode === 'cut' ? 'clip.mode.cut' : 'clip.mode.copy'),
          })}
        </span>
      )}
      {stats && stats.readMs > 0 && <span className="status-ms">{translate('status.readMs', { ms: stats.readMs })}</span>}
      <span className="status-gap" />
      {update}
      {note && (
        <span className="status-note" title={note}>
          {note}
        </span>
      )}
      <button type="button" className="ledger-btn" onClick={onLedger}>
        <Icon name="chart" /> {translate('menu.ledger')}
      </button>
    </footer>
  );
}
