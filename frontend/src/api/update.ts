// The updater's commands and its event. The native side does the work; the
// page keeps a copy of its state.
import { invoke, listen, type Unsubscribe } from '../bridge/bridge';
import type { UpdateCheckResult, UpdateState } from './records.gen';

export type UpdatePhase = 'idle' | 'available' | 'downloading' | 'ready' | 'error';

export type { UpdateCheckResult, UpdateState };

export const UPDATE_STATE_EVENT = 'update-state';

export function updateState(): Promise<UpdateState> {
  return invoke('update_state');
}

export function updateCheckNow(): Promise<UpdateCheckResult> {
  return invoke('update_check_now');
}

/** Starts the download of the offered update; fails with a plain message when none is offered. */
export function updateDownloadStart(): Promise<UpdateState> {
  return invoke('update_download_start');
}

/** Installs the downloaded update and restarts the application. */
export async function updateInstall(): Promise<void> {
  await invoke('update_install');
}

/** Hears every replacement of the updater's state. */
export function onUpdateState(handler: (state: UpdateState) => void): Promise<Unsubscribe> {
  return listen<UpdateState>(UPDATE_STATE_EVENT, (e) => handler(e.payload));
}
