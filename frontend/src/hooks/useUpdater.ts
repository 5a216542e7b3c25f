// The page's copy of the updater's state, with check, accept and install.
import { useCallback, useEffect, useState } from 'react';
import {
  onUpdateState,
  updateCheckNow,
  updateDownloadStart,
  updateInstall,
  updateState,
  type UpdateCheckResult,
  type UpdateState,
} from '../api/update';

/** How often the state is read while a download runs (progress has no event). */
export const UPDATE_POLL_MS = 400;

export interface Updater {
  state: UpdateState | null;
  checking: boolean;
  checkNow(): Promise<UpdateCheckResult>;
  acceptUpdate(): Promise<void>;
  install(): Promise<void>;
}

// The subscription and the poll, outside React's renders.
function updaterCore(publish: (state: UpdateState) => void) {
  let poll: ReturnType<typeof setInterval> | null = null;
  let live = false;

  const stopPoll = () => {
    if (poll !== null) clearInterval(poll);
    poll = null;
  };
  const startPoll = () => {
    if (poll === null && live) poll = setInterval(() => void refresh(), UPDATE_POLL_MS);
  };
  // A copy that says "downloading" keeps the poll running and any other
  // stops it, whether it came by event or by reading: a reading still on
  // its way when the download ended would otherwise leave the page at
  // "downloading" with no poll left to correct it.
  const take = (next: UpdateState) => {
    if (!live) return;
    publish(next);
    if (next?.phase === 'downloading') startPoll();
    else stopPoll();
  };
  const refresh = async () => {
    try {
      take(await updateState());
    } catch (e) {
      console.error('update_state invoke failed', e);
    }
  };
  /** Subscribes, then reads the state once; the returned function ends both. */
  const start = () => {
    live = true;
    let off: (() => void) | null = null;
    let gone = false;
    onUpdateState(take)
      .then(
        (unsubscribe) => {
          if (gone) unsubscribe();
          else off = unsubscribe;
        },
        (e) => console.error('update-state listen failed', e),
      )
      .then(() => {
        if (!gone) void refresh();
      });
    return () => {
      gone = true;
      live = false;
      off?.();
      stopPoll();
    };
  };
  return { start, refresh, startPoll, stopPoll, isLive: () => live };
}

export function useUpdater(): Updater {
  const [state, setState] = useState<UpdateState | null>(null);
  const [checking, setChecking] = useState(false);
  const [core] = useState(() => updaterCore(setState));

  useEffect(() => core.start(), [core]);

  const checkNow = useCallback(async () => {
    setChecking(true);
    try {
      return await updateCheckNow();
    } finally {
      await core.refresh();
      if (core.isLive()) setChecking(false);
    }
  }, [core]);

  const acceptUpdate = useCallback(async () => {
    core.startPoll();
    try {
      await updateDownloadStart();
    } catch (e) {
      core.stopPoll();
      console.error('update_download_start failed', e);
      throw e;
    }
    await core.refresh();
  }, [core]);

  const install = useCallback(() => updateInstall(), []);

  return { state, checking, checkNow, acceptUpdate, install };
}
