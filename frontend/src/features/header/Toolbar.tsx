// The toolbar under the window header: the pane layout, hidden items, the
// active pane's view mode and folder sync.
import type { MouseEvent } from 'react';
import { translate, type TextKey } from '../../i18n/i18n';
import { LAYOUTS, type Layout } from '../../lib/workspace';
import { Icon, type IconName } from '../../ui/Icon';
import { MenuBox } from '../../ui/MenuBox';

const VIEW_ICONS: Record<string, IconName> = { details: 'list', icons: 'grid', columns: 'columns' };
const VIEW_TEXTS: Record<string, TextKey> = { details: 'view.details', icons: 'view.icons', columns: 'view.columns' };

export interface ToolbarProps {
  layout: Layout;
  showHidden: boolean;
  /** The active pane's effective view mode. */
  viewMode: string;
  /** Where the layout menu stands, or null while it is closed. */
  menu: { x: number; y: number } | null;
  /** Opens the layout menu at the given place, or closes it when open. */
  onMenu: (at: { x: number; y: number } | null) => void;
  onLayout: (layout: Layout) => void;
  onToggleHidden: () => void;
  onCycleView: () => void;
  /** Opens the folder sync dialog; absent while none is hosted. */
  onSync?: () => void;
}

export function Toolbar({ layout, showHidden, viewMode, menu, onMenu, onLayout, onToggleHidden, onCycleView, onSync }: ToolbarProps) {
  const mode = VIEW_TEXTS[viewMode] ? viewMode : 'details';
  const toggleMenu = (e: MouseEvent<HTMLButtonElement>) => {
    // The page closes the menu on any click; this one opens it.
    e.stopPropagation();
    const r = e.currentTarget.getBoundingClientRect();
    onMenu(menu ? null : { x: r.left, y: r.bottom + 4 });
  };
  return (
    <div className="toolbar">
      <button
        type="button"
        className="tbtn layout-btn"
        title={translate('layout.pick')}
        aria-label={translate('layout.pick')}
        aria-haspopup="menu"
        aria-expanded={menu !== null}
        onClick={toggleMenu}
      >
        <Icon name="layout" layout={layout} size={18} />
      </button>
      <button
        type="button"
        className={showHidden ? 'tbtn on' : 'tbtn'}
        title={translate('view.hidden')}
        aria-label={translate('view.hidden')}
        aria-pressed={showHidden}
        onClick={onToggleHidden}
      >
        <Icon name={showHidden ? 'eye' : 'eyeOff'} size={18} />
      </button>
      <button
        type="button"
        className="tbtn view-btn"
        title={translate(VIEW_TEXTS[mode])}
        aria-label={translate(VIEW_TEXTS[mode])}
        data-mode={mode}
        onClick={onCycleView}
      >
        <Icon name={VIEW_ICONS[mode]} size={18} />
      </button>
      <button
        type="button"
        className="tbtn"
        title={translate('sync.title')}
        aria-label={translate('sync.title')}
        disabled={!onSync}
        onClick={onSync}
      >
        <Icon name="swap" size={18} />
      </button>
      <span className="toolbar-gap" />
      <span className="layout-label">{translate(`layout.${layout}`)}</span>
      {menu && (
        <MenuBox x={menu.x} y={menu.y} className="layout-menu" role="menu" onClick={(e) => e.stopPropagation()}>
          {LAYOUTS.map((l) => (
            <button
              key={l}
              type="button"
              role="menuitemradio"
              aria-checked={l === layout}
              className={l === layout ? 'ctx-item current' : 'ctx-item'}
              onClick={() => onLayout(l)}
            >
              <Icon name="layout" layout={l} size={16} />
              <span>{translate(`layout.${l}`)}</span>
              {l === layout && <span className="ctx-mark">✓</span>}
            </button>
          ))}
        </MenuBox>
      )}
    </div>
  );
}
