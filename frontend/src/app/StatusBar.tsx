import { useMemo, type ReactNode } from 'react';
import type { FolderView } from '../api/types';
import { translate } from '../i18n/i18n';
import { resolveFolderView, viewDefaults } from '../lib/folderView';
import type { InAppClipboard } from '../stores/clipboard';
import { cwdOf, statsOf } from '../stores/panes';
import { useShell } from '../stores/shell';
import { Icon } from '../ui/Icon';

const NO_VIEWS: Readonly<Record<string, FolderView>> = {};

export interface StatusBarProps {
  /** The active pane, whose figures the bar shows. */
  paneId: number;
  clipboard: InAppClipboard | null;
  note: string;
  /** The updater's status button, when it shows. */
  update?: ReactNode;
  onLedger: () => void;
}

export function StatusBar({ paneId, clipboard, note, update, onLedger }: StatusBarProps) {
  // Made again only when the pane's slice or its view changes; the bar
  // alone re-renders for the pane's changes, not the shell.
  const slice = useShell((s) => s.panes[paneId]);
  const prefs = useShell((s) => s.prefs);
  const folderViews = useShell((s) => s.state?.folderViews ?? NO_VIEWS);
  const stats = useMemo(
    () => slice && statsOf(paneId, slice, resolveFolderView(folderViews, cwdOf(slice), viewDefaults(prefs))),
    [slice, folderViews, prefs, paneId],
  );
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
