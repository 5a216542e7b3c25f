// The pane's context menus: the page's own, or the desktop's when the pane
// is told to use it. Actions that need the shell go to it as the page event
// "ctx-app-action"; open, rename and delete stay in the pane.
import { useCallback, useState, type MouseEvent } from 'react';
import { shellContextMenu } from '../../api/backend';
import { emit } from '../../api/shell';
import type { Entry, FavItem } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { isSftpPath } from '../../lib/addresses';
import { backgroundMenuActions, isFavoritePath, itemMenuActions } from '../../lib/menuActions';
import { rightClickSelection } from '../../lib/selection';
import type { MenuItem } from './ContextMenu';
import type { PaneLauncher } from './types';
import type { PaneFolder } from './usePaneFolder';

export interface MenuState {
  x: number;
  y: number;
  path: string;
  entry: Entry | null;
  /** The column that lists the entry, in the columns view. */
  column: number;
  items: MenuItem[];
}

interface Inputs {
  paneId: number;
  favorites: readonly FavItem[];
  /** The launchers as they are when a menu opens. */
  quickLaunch: () => readonly PaneLauncher[];
  sideGroups: ReadonlyArray<{ id: string; name: string }>;
  nativeShell: boolean;
  /** What the pane's own entries do. */
  open: (entry: Entry) => void;
  navigate: (path: string) => void;
  startRename: (entry: Entry, column: number) => void;
  askDelete: (entries: Entry[]) => void;
}

export function usePaneMenu(p: PaneFolder, inputs: Inputs) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const { paneId, favorites, quickLaunch, sideGroups, nativeShell } = inputs;
  const { now, shownNow, listFolderNow, setSelection } = p;

  /** Opens the menu of an entry, or of the list folder when entry is null. */
  const openMenu = useCallback(
    (e: MouseEvent, entry: Entry | null, column: number) => {
      e.preventDefault();
      e.stopPropagation();
      const folder = listFolderNow();
      const path = entry ? entry.path : folder;
      if (entry) {
        const index = shownNow().findIndex((x) => x.path === entry.path);
        setSelection(rightClickSelection(now().selection, entry.path, index));
      } else if (!folder || isSftpPath(folder)) return;
      const fav = isFavoritePath(favorites, path);
      const launchers = quickLaunch();
      const actions = entry ? itemMenuActions(entry, fav, launchers, sideGroups) : backgroundMenuActions(fav, launchers, sideGroups);
      if (nativeShell) {
        if (entry && isSftpPath(entry.path)) return;
        shellContextMenu(
          path,
          'Tarnwick',
          actions.map((a) => ({ label: a.label, action: a.action })),
          paneId,
          !entry,
        ).catch((err) => console.error('shell_context_cmd failed', err));
        return;
      }
      const items: MenuItem[] = [];
      if (entry) {
        items.push({ action: 'open', label: translate('menu.open'), danger: false });
        if (!isSftpPath(entry.path)) {
          items.push({ action: 'rename', label: translate('menu.rename'), danger: false });
          items.push({ action: 'delete', label: translate('common.delete'), danger: true });
        }
      }
      for (const a of actions) if (!(entry && a.action === 'reveal')) items.push({ ...a, danger: false });
      setMenu({ x: e.clientX, y: e.clientY, path, entry, column, items });
    },
    [favorites, quickLaunch, sideGroups, nativeShell, paneId, setSelection, now, shownNow, listFolderNow],
  );

  const chooseMenu = (action: string) => {
    const m = menu;
    setMenu(null);
    if (!m) return;
    if (action === 'open') {
      if (m.entry) inputs.open(m.entry);
      else inputs.navigate(m.path);
    } else if (action === 'rename' && m.entry) inputs.startRename(m.entry, m.column);
    else if (action === 'delete' && m.entry) inputs.askDelete([m.entry]);
    else void emit('ctx-app-action', { action, path: m.path, paneId }).catch((e) => console.error('ctx-app-action failed', e));
  };
  const closeMenu = useCallback(() => setMenu(null), []);

  return { menu, openMenu, chooseMenu, closeMenu };
}
