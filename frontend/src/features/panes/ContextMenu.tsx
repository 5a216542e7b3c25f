// The page's own context menu: a layer over the window that closes it on
// any click, and the menu at the mouse.
import type { MouseEvent } from 'react';
import { MenuBox } from '../../ui/MenuBox';

export interface MenuItem {
  action: string;
  label: string;
  danger: boolean;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: readonly MenuItem[];
  onChoose: (action: string) => void;
  onClose: () => void;
}

export function ContextMenu({ x, y, items, onChoose, onClose }: ContextMenuProps) {
  const close = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    onClose();
  };
  return (
    <>
      <div className="ctx-backdrop" onClick={close} onContextMenu={close} />
      <MenuBox x={x} y={y} className="pane-menu" role="menu" onContextMenu={(e) => e.preventDefault()}>
        {items.map((item) => (
          <button
            key={item.action}
            type="button"
            role="menuitem"
            className={item.danger ? 'ctx-item danger' : 'ctx-item'}
            onClick={(e) => {
              e.stopPropagation();
              onClose();
              onChoose(item.action);
            }}
          >
            {item.label}
          </button>
        ))}
      </MenuBox>
    </>
  );
}
