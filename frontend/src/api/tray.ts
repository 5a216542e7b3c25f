// The tray-menu page's commands; the application's own, so any window may
// call them.
import { invoke } from '../bridge/bridge';
import type { MenuItemDto } from './records.gen';

export type { MenuItemDto as TrayItem };

export function trayMenuItems(): Promise<MenuItemDto[]> {
  return invoke('tray_menu_items');
}

/** Hides the calling window, then runs the action on the native side. */
export async function trayMenuAction(action: string): Promise<void> {
  await invoke('tray_menu_action', { action });
}

/** Gives the calling window this size in logical pixels, its bottom edge kept. */
export async function resizeTrayMenu(width: number, height: number): Promise<void> {
  await invoke('resize_tray_menu', { width, height });
}
