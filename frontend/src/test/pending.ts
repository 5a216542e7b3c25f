// Replies a test settles by hand: each call of the answer gets a pending
// promise, kept in order, that the test resolves or rejects when it wants.
import type { Answer } from './fakeTransport';

export interface PendingCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface Pending {
  answer: Answer;
  calls: PendingCall[];
  /** The unsettled calls of one command. */
  of(cmd: string): PendingCall[];
}

/** Holds the commands `held` names; every other command is answered by `otherwise`. */
export function pendingReplies(held: string[], otherwise: Answer = async () => null): Pending {
  const calls: PendingCall[] = [];
  const open = new Set<PendingCall>();
  return {
    calls,
    of: (cmd) => calls.filter((c) => c.cmd === cmd && open.has(c)),
    answer: (cmd, args) => {
      if (!held.includes(cmd)) return otherwise(cmd, args);
      return new Promise((resolve, reject) => {
        const call: PendingCall = {
          cmd,
          args,
          resolve: (v) => {
            open.delete(call);
            resolve(v);
          },
          reject: (e) => {
            open.delete(call);
            reject(e);
          },
        };
        calls.push(call);
        open.add(call);
      });
    },
  };
}
