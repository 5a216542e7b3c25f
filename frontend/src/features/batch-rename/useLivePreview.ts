// The back end's plan for the arguments in use, asked for a short while
// after the last change. Answers to older requests are dropped, and the plan
// says which arguments it belongs to, so that nothing acts on a plan made
// for rules that have changed since.
import { useEffect, useRef, useState } from 'react';
import { failureNote, renameBatchPreview, type BatchArgs, type RenamePlan } from '../../api/dialogs';

export const PREVIEW_DELAY_MS = 120;

export interface Shown {
  /** The arguments the plan or the note answers. */
  args: BatchArgs | null;
  plan: RenamePlan | null;
  note: string;
}

export function useLivePreview(args: BatchArgs) {
  const counter = useRef(0);
  const [shown, setShown] = useState<Shown>({ args: null, plan: null, note: '' });

  useEffect(() => {
    const mine = ++counter.current;
    const timer = setTimeout(() => {
      renameBatchPreview(args).then(
        (reply) => {
          if (mine === counter.current) setShown({ args, plan: reply?.plan ?? null, note: '' });
        },
        (e) => {
          if (mine === counter.current) setShown({ args, plan: null, note: failureNote(e) });
        },
      );
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [args]);

  return {
    shown,
    /** Whether what is shown answers the arguments in use. */
    current: shown.args === args,
    /** Replaces the note, keeping the plan (an apply's failure). */
    setNote: (note: string) => setShown((s) => ({ ...s, note })),
  };
}
