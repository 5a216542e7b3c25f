// The side bar's commands: the shelf and the user's groups. Each answers
// with the whole new state; failures come back as ApiError.
import { invoke } from '../bridge/bridge';
import { normalised } from './backend';
import type { AppState } from './types';

export function shelfAdd(paths: string[]): Promise<AppState> {
  return normalised(invoke('shelf_add_cmd', { paths }));
}

export function shelfRemove(paths: string[]): Promise<AppState> {
  return normalised(invoke('shelf_remove_cmd', { paths }));
}

export function shelfClear(): Promise<AppState> {
  return normalised(invoke('shelf_clear_cmd', {}));
}

export function sideGroupAdd(name: string): Promise<AppState> {
  return normalised(invoke('side_group_add_cmd', { name }));
}

export function sideGroupRename(id: string, name: string): Promise<AppState> {
  return normalised(invoke('side_group_rename_cmd', { id, name }));
}

export function sideGroupRemove(id: string): Promise<AppState> {
  return normalised(invoke('side_group_remove_cmd', { id }));
}

export function sideGroupItemRemove(id: string, path: string): Promise<AppState> {
  return normalised(invoke('side_group_item_remove_cmd', { id, path }));
}
