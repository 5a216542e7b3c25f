// Typed wrappers of the commands the preferences page sends. Each answers
// the whole new state and fails with ApiError.
import { invoke } from '../bridge/bridge';
import { normalised } from './backend';
import type { AppState, ColorRule, QlEntry, ViewPresetFields } from './types';

export function presetAdd(name: string, preset: ViewPresetFields): Promise<AppState> {
  return normalised(invoke('preset_add_cmd', { name, preset }));
}

export function presetRename(id: string, name: string): Promise<AppState> {
  return normalised(invoke('preset_rename_cmd', { id, name }));
}

export function presetRemove(id: string): Promise<AppState> {
  return normalised(invoke('preset_remove_cmd', { id }));
}

export function colorAdd(rule: ColorRule): Promise<AppState> {
  return normalised(invoke('color_add_cmd', { rule }));
}

export function colorUpdate(id: string, rule: ColorRule): Promise<AppState> {
  return normalised(invoke('color_update_cmd', { id, rule }));
}

export function colorRemove(id: string): Promise<AppState> {
  return normalised(invoke('color_remove_cmd', { id }));
}

/** Swaps the rule with its previous (up) or next neighbour. */
export function colorMove(id: string, up: boolean): Promise<AppState> {
  return normalised(invoke('color_move_cmd', { id, up }));
}

/** Stores the action's combination; null removes the override. */
export function shortcutsSet(action: string, combo: string | null): Promise<AppState> {
  return normalised(invoke('shortcuts_set_cmd', { action, combo }));
}

export function quickLaunchAdd(entry: QlEntry): Promise<AppState> {
  return normalised(invoke('quick_launch_add_cmd', { entry }));
}

export function quickLaunchUpdate(id: string, entry: QlEntry): Promise<AppState> {
  return normalised(invoke('quick_launch_update_cmd', { id, entry }));
}

export function quickLaunchRemove(id: string): Promise<AppState> {
  return normalised(invoke('quick_launch_remove_cmd', { id }));
}

export function quickLaunchSetEnabled(id: string, enabled: boolean): Promise<AppState> {
  return normalised(invoke('quick_launch_set_enabled_cmd', { id, enabled }));
}
