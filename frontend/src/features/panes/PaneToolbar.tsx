// The row above a pane's list: back, forward, up and refresh, the address
// bar, and the filter field that also starts a search.
import { translate } from '../../i18n/i18n';
import { Icon, type IconName } from '../../ui/Icon';
import { AddressBar } from './AddressBar';

interface PaneToolbarProps {
  cwd: string;
  canBack: boolean;
  canForward: boolean;
  onBack: () => void;
  onForward: () => void;
  onUp: () => void;
  onRefresh: () => void;
  onNavigate: (path: string) => void;
  filter: string;
  /** A new filter text; any search shown goes. */
  onFilter: (text: string) => void;
  onSearch: (text: string) => void;
  /** Drops the search; the filter text stays. */
  onEndSearch: () => void;
}

function NavButton({ label, icon, disabled, onClick }: { label: string; icon: IconName; disabled?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="tbtn" title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      <Icon name={icon} size={16} />
    </button>
  );
}

export function PaneToolbar(props: PaneToolbarProps) {
  const { filter } = props;
  return (
    <div className="pane-toolbar">
      <NavButton label={translate('nav.back')} icon="back" disabled={!props.canBack} onClick={props.onBack} />
      <NavButton label={translate('nav.forward')} icon="forward" disabled={!props.canForward} onClick={props.onForward} />
      <NavButton label={translate('nav.up')} icon="up" onClick={props.onUp} />
      <NavButton label={translate('nav.refresh')} icon="refresh" onClick={props.onRefresh} />
      <AddressBar cwd={props.cwd} onNavigate={props.onNavigate} />
      <input
        type="search"
        className="filter-input"
        value={filter}
        placeholder={translate('filter.placeholder')}
        title={translate('search.hint')}
        spellCheck={false}
        onChange={(e) => props.onFilter(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            props.onSearch(filter);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            props.onEndSearch();
          }
        }}
      />
    </div>
  );
}
