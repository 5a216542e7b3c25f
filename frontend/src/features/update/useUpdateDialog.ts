// Whether the update dialog shows: open for an offered, downloading or
// ready update until the user says Later; a newly offered version opens it
// again. Nothing is kept across restarts.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { UpdateState } from '../../api/update';

const SHOWN_PHASES = new Set(['available', 'downloading', 'ready']);

export interface UpdateDialogControl {
  open: boolean;
  dismissed: boolean;
  /** The dialog's close handler: remembers the version and dismisses. */
  later(): void;
  /** The status button: undoes the dismissal. */
  reopen(): void;
}

export function useUpdateDialog(state: UpdateState | null): UpdateDialogControl {
  const [dismissed, setDismissed] = useState(false);
  const remembered = useRef<string | null | undefined>(undefined);
  const current = useRef(state);
  current.current = state;

  const phase = state?.phase;
  const version = state?.version;
  useEffect(() => {
    if (phase === 'available' && version !== remembered.current) setDismissed(false);
  }, [phase, version]);

  const later = useCallback(() => {
    const v = current.current?.version;
    if (v) remembered.current = v;
    setDismissed(true);
  }, []);
  const reopen = useCallback(() => setDismissed(false), []);

  const open = state !== null && !dismissed && SHOWN_PHASES.has(state.phase);
  return { open, dismissed, later, reopen };
}
