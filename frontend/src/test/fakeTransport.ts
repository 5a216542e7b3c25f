// A transport injected the way the browser tests inject theirs: it records
// every call, answers through a replaceable function and delivers events to
// the page's listeners.
import type { Transport } from '../api/shell';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export type Answer = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

type Host = { __TW_TRANSPORT__?: Transport };

export interface FakeTransport {
  calls: Call[];
  /** Replaceable: the answer to every later invoke. */
  answer: Answer;
  /** The heads of listings asked for (Transport.head), and their replaceable answer. */
  heads: Array<Record<string, unknown>>;
  head: (args: Record<string, unknown>) => Promise<unknown>;
  /** Delivers an event as the native side would. */
  deliver(event: string, payload: unknown): void;
  /** The calls of one command, their arguments only. */
  argsOf(cmd: string): Array<Record<string, unknown>>;
  uninstall(): void;
}

export function installFakeTransport(answer: Answer = async () => null): FakeTransport {
  const handlers: Array<(event: string, payload: unknown) => void> = [];
  const fake: FakeTransport = {
    calls: [],
    answer,
    heads: [],
    head: async () => null,
    deliver: (event, payload) => {
      for (const h of handlers) h(event, payload);
    },
    argsOf: (cmd) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    uninstall: () => {
      if ((globalThis as Host).__TW_TRANSPORT__ === transport) delete (globalThis as Host).__TW_TRANSPORT__;
    },
  };
  const transport: Transport = {
    invoke: (cmd, args) => {
      fake.calls.push({ cmd, args });
      return fake.answer(cmd, args);
    },
    emit: async (event, payload) => fake.deliver(event, payload),
    onEvent: (h) => void handlers.push(h),
    window: async () => null,
    head: (args) => {
      fake.heads.push(args);
      return fake.head(args);
    },
  };
  (globalThis as Host).__TW_TRANSPORT__ = transport;
  return fake;
}
