// The row above a pane's list: back, forward, up and refresh, the address
// bar, and the filter field that also starts a search.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useElementSize } from '../../hooks/useElementSize';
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

const px = (v: string) => parseFloat(v) || 0;

/**
 * The least width of a filter field that shows its whole placeholder, and
 * whether one row is too narrow for the buttons, the address bar at its
 * least width and that field. The need is read from the styles the one-row
 * layout uses whichever layout is shown, so the answer never flips with the
 * layout it picks.
 */
function useToolbarFit(bar: RefObject<HTMLDivElement | null>, sizer: RefObject<HTMLSpanElement | null>, placeholder: string) {
  const { width } = useElementSize(bar);
  // Measured again when the placeholder's width changes (a font that loads late).
  const textSize = useElementSize(sizer).width;
  const [fit, setFit] = useState({ twoRows: false, field: 0 });
  useLayoutEffect(() => {
    const el = bar.current;
    const filter = el?.querySelector<HTMLElement>('.filter-input');
    const crumbs = el?.querySelector<HTMLElement>('.crumbbar');
    const text = sizer.current?.getBoundingClientRect().width ?? 0;
    if (!el || !filter || !crumbs || !text) return;
    const row = getComputedStyle(el);
    const field = getComputedStyle(filter);
    const buttons = [...el.querySelectorAll<HTMLElement>(':scope > .tbtn')];
    const box = Math.ceil(text + px(field.paddingLeft) + px(field.paddingRight) + px(field.borderLeftWidth) + px(field.borderRightWidth));
    // The address bar stands off the buttons by the filter's own margin.
    const need =
      px(row.paddingLeft) +
      px(row.paddingRight) +
      px(row.columnGap) * (buttons.length + 1) +
      buttons.reduce((sum, b) => sum + b.offsetWidth, 0) +
      2 * px(field.marginLeft) +
      px(getComputedStyle(crumbs).minWidth) +
      box;
    const twoRows = Math.ceil(need) > el.clientWidth;
    setFit((f) => (f.twoRows === twoRows && f.field === box ? f : { twoRows, field: box }));
  }, [bar, sizer, width, textSize, placeholder]);
  return fit;
}

export function PaneToolbar(props: PaneToolbarProps) {
  const { filter } = props;
  const bar = useRef<HTMLDivElement>(null);
  const sizer = useRef<HTMLSpanElement>(null);
  const placeholder = translate('filter.placeholder');
  const { twoRows, field } = useToolbarFit(bar, sizer, placeholder);
  return (
    <div ref={bar} className={twoRows ? 'pane-toolbar two-rows' : 'pane-toolbar'}>
      <span ref={sizer} className="filter-sizer" aria-hidden="true">
        {placeholder}
      </span>
      <NavButton label={translate('nav.back')} icon="back" disabled={!props.canBack} onClick={props.onBack} />
      <NavButton label={translate('nav.forward')} icon="forward" disabled={!props.canForward} onClick={props.onForward} />
      <NavButton label={translate('nav.up')} icon="up" onClick={props.onUp} />
      <NavButton label={translate('nav.refresh')} icon="refresh" onClick={props.onRefresh} />
      <AddressBar cwd={props.cwd} onNavigate={props.onNavigate} />
      <input
        type="search"
        className="filter-input"
        value={filter}
        placeholder={placeholder}
        style={!twoRows && field ? { minWidth: field } : undefined}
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
