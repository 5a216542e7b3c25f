// What the context menus of an entry and of a folder's free area offer,
// beyond what the pane does itself (open, rename, delete).
import { translate } from '../i18n/i18n';

export interface MenuAction {
  action: string;
  label: string;
}

export interface MenuLauncher {
  id: string;
  name: string;
  scope: string;
}

export interface MenuGroup {
  id: string;
  name: string;
}

function extras(isDir: boolean, launchers: readonly MenuLauncher[], groups: readonly MenuGroup[]): MenuAction[] {
  const fits = (scope: string) => scope === 'both' || scope === (isDir ? 'dir' : 'file');
  return [
    ...launchers
      .filter((l) => fits(l.scope))
      .map((l) => ({ action: `openWith:${l.id}`, label: translate('ql.openWithTitle', { name: l.name }) })),
    ...groups.map((g) => ({ action: `groupAdd:${g.id}`, label: translate('group.addTo', { name: g.name }) })),
  ];
}

export function itemMenuActions(
  entry: { isDir: boolean },
  isFavorite: boolean,
  launchers: readonly MenuLauncher[],
  groups: readonly MenuGroup[],
): MenuAction[] {
  const out: MenuAction[] = [{ action: 'reveal', label: translate('menu.reveal') }];
  if (!entry.isDir) out.push({ action: 'preview', label: translate('menu.preview') });
  out.push({ action: 'copyPath', label: translate('menu.copyPath') });
  out.push(isFavorite ? { action: 'unfav', label: translate('fav.remove') } : { action: 'fav', label: translate('fav.add') });
  return [...out, ...extras(entry.isDir, launchers, groups)];
}

export function backgroundMenuActions(isFavorite: boolean, launchers: readonly MenuLauncher[], groups: readonly MenuGroup[]): MenuAction[] {
  return [
    { action: 'paste', label: translate('clip.paste') },
    isFavorite ? { action: 'unfav', label: translate('fav.folder.remove') } : { action: 'fav', label: translate('fav.folder.add') },
    { action: 'newFromTemplate', label: translate('menu.newFromTemplate') },
    { action: 'refresh', label: translate('nav.refresh') },
    ...extras(true, launchers, groups),
  ];
}

/** Whether a favourite has this path, ignoring case. */
export function isFavoritePath(favorites: ReadonlyArray<{ path: string }>, path: string): boolean {
  const p = path.toLowerCase();
  return favorites.some((f) => typeof f.path === 'string' && f.path.toLowerCase() === p);
}
