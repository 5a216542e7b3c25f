// The page's only road to the native side: named commands, events and the
// page's own window. A transport carries the calls; inside the application it
// is the WebKit script message handler "tw", and a test may inject its own as
// window.__TW_TRANSPORT__ before the page loads.

export type WindowOp = 'minimize' | 'toggleMaximize' | 'close' | 'isMaximized' | 'startDragging';

export interface Transport {
  /** Resolves with the reply value; rejects with the exact error value. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Delivered to every listener of every page, this page's own included. */
  emit(event: string, payload: unknown): Promise<void>;
  /** Registers the handler of every event delivered to this page. */
  onEvent(handler: (event: string, payload: unknown) => void): void;
  window(op: WindowOp): Promise<unknown>;
  /**
   * The first rows of a listing the native side read ahead for exactly these
   * "list_dir_cmd" arguments, or null; a transport without it has none.
   */
  head?(args: Record<string, unknown>): Promise<unknown>;
}

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unsubscribe = () => void;

/** The notification the native side sends to a window's own page after a resize. */
export const RESIZED_EVENT = 'tw:resized';

interface ReplyHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

interface NativeHost {
  webkit?: { messageHandlers?: { tw?: ReplyHandler; twtooltip?: { postMessage(message: string): void } } };
  /** Replies to messages the page sent before this module ran, by message text. */
  __twEarly?: Record<string, Promise<unknown>>;
  __twEvent?: (event: string, payload: unknown) => void;
  __TW_TRANSPORT__?: Transport;
}

function textOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  return typeof value === 'string' ? value : String(value);
}

/**
 * The lists the native side sent as tables, rebuilt in place: a table is
 * {"\u0000": "table", n, keys, kinds, tails, rows}, the rows' cells one
 * after another, one per key. A flag ("b") is 1 or 0; a key whose `tails`
 * entry names another key holds a text that ends with that key's text: its
 * cell is the head before it, 0 for the head of the row before, or [text].
 */
export function untable(value: unknown): unknown {
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) value[i] = untable(value[i]);
    return value;
  }
  if (typeof value !== 'object' || value === null) return value;
  const o = value as Record<string, unknown>;
  if (o['\u0000'] === 'table') return tableRows(o);
  for (const k of Object.keys(o)) o[k] = untable(o[k]);
  return o;
}

function tableRows(t: Record<string, unknown>): unknown[] {
  const n = t.n as number;
  const keys = t.keys as string[];
  const kinds = t.kinds as string;
  const tails = t.tails as number[];
  const cells = t.rows as unknown[];
  const width = keys.length;
  if (cells.length !== n * width) throw 'malformed reply from the shell: a table of the wrong length';
  const heads: string[] = keys.map(() => '');
  const out = new Array<unknown>(n);
  for (let r = 0, at = 0; r < n; r++, at += width) {
    const row: Record<string, unknown> = {};
    for (let c = 0; c < width; c++) {
      const cell = cells[at + c];
      row[keys[c]] = kinds[c] === 'b' ? cell === 1 : tails[c] < 0 ? untable(cell) : cell;
    }
    // The texts that end with another key's, once that one is in.
    for (let c = 0; c < width; c++) {
      if (tails[c] < 0) continue;
      const cell = row[keys[c]];
      if (Array.isArray(cell)) row[keys[c]] = cell[0];
      else row[keys[c]] = (cell === 0 ? heads[c] : (heads[c] = cell as string)) + (row[keys[tails[c]]] as string);
    }
    out[r] = row;
  }
  return out;
}

/**
 * The transport over WebKit's script message handler with reply: every
 * message is one JSON text and every reply one JSON envelope text, so a
 * failure keeps its exact value (a command error stays an object). An
 * envelope marked "tables" holds long lists as tables (`untable`).
 */
export function nativeTransport(host: NativeHost): Transport {
  const handler = host.webkit?.messageHandlers?.tw;
  const handlers: Array<(event: string, payload: unknown) => void> = [];
  host.__twEvent = (event, payload) => {
    for (const h of handlers) h(event, payload);
  };

  async function send(message: Record<string, unknown>): Promise<unknown> {
    if (!handler) throw 'shell bridge not available';
    const text = JSON.stringify(message);
    // A message the page sent ahead is answered once by its early reply.
    const early = host.__twEarly?.[text];
    if (early) delete host.__twEarly![text];
    let reply: unknown;
    try {
      reply = await (early ?? handler.postMessage(text));
    } catch (e) {
      // The reply API's own failure path carries a text only.
      throw textOf(e);
    }
    let envelope: unknown = reply;
    if (typeof reply === 'string') {
      try {
        envelope = JSON.parse(reply);
      } catch {
        throw `malformed reply from the shell: ${reply.slice(0, 200)}`;
      }
    }
    if (typeof envelope !== 'object' || envelope === null || !('ok' in envelope)) {
      throw 'malformed reply from the shell';
    }
    const env = envelope as { ok: unknown; tables?: unknown; value?: unknown; error?: unknown };
    if (env.ok === true) return env.value === undefined ? null : env.tables === true ? untable(env.value) : env.value;
    throw env.error === undefined ? null : env.error;
  }

  return {
    invoke: (cmd, args) => send({ kind: 'invoke', cmd, args }),
    emit: async (event, payload) => {
      await send({ kind: 'emit', event, payload: payload === undefined ? null : payload });
    },
    onEvent: (h) => {
      handlers.push(h);
    },
    window: (op) => send({ kind: 'window', op }),
    head: (args) => send({ kind: 'head', args }),
  };
}

/** A transport for a page without a shell: every call fails with one text. */
function missingTransport(): Transport {
  const fail = () => Promise.reject('shell bridge not available');
  return { invoke: fail, emit: fail, onEvent: () => {}, window: fail };
}

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unsubscribe>;
  emit(event: string, payload?: unknown): Promise<void>;
  /** The transport's head of a listing read ahead (Transport.head), or null. */
  head(args: Record<string, unknown>): Promise<unknown>;
  window: AppWindow;
}

export interface AppWindow {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  /** Subscribes to the window's resize notification. */
  onResized(handler: () => void): Promise<Unsubscribe>;
}

/**
 * A bridge over a transport chosen at each call, so a transport injected
 * after this module loaded still wins. Each transport is hooked for events
 * once, the first time it is used.
 */
export function createBridge(pick: () => Transport): Bridge {
  const listeners = new Map<string, Set<EventHandler>>();
  const hooked = new WeakSet<Transport>();

  function dispatch(event: string, payload: unknown) {
    const set = listeners.get(event);
    if (!set) return;
    for (const h of [...set]) {
      try {
        h({ event, payload });
      } catch (e) {
        console.error(`listener of ${event} failed`, e);
      }
    }
  }

  function transport(): Transport {
    const t = pick();
    if (!hooked.has(t)) {
      hooked.add(t);
      t.onEvent(dispatch);
    }
    return t;
  }

  async function listen<T>(event: string, handler: EventHandler<T>): Promise<Unsubscribe> {
    transport();
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    // A wrapper per subscription, so one handler subscribed twice is two
    // subscriptions and each unsubscribe removes only its own.
    const entry: EventHandler = (e) => handler(e as BridgeEvent<T>);
    set.add(entry);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      set.delete(entry);
      if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
    };
  }

  async function op(name: WindowOp): Promise<unknown> {
    return transport().window(name);
  }

  return {
    invoke: async <T>(cmd: string, args: Record<string, unknown> = {}) => (await transport().invoke(cmd, args)) as T,
    listen,
    emit: (event, payload) => transport().emit(event, payload === undefined ? null : payload),
    head: async (args) => {
      const t = transport();
      return t.head ? t.head(args) : null;
    },
    window: {
      minimize: async () => void (await op('minimize')),
      toggleMaximize: async () => void (await op('toggleMaximize')),
      close: async () => void (await op('close')),
      isMaximized: async () => (await op('isMaximized')) === true,
      startDragging: async () => void (await op('startDragging')),
      onResized: (handler) => listen(RESIZED_EVENT, () => handler()),
    },
  };
}

let native: Transport | undefined;
let missing: Transport | undefined;

/** The injected transport when there is one, else the native one. */
export function selectTransport(host: NativeHost = globalThis as NativeHost): Transport {
  if (host.__TW_TRANSPORT__) return host.__TW_TRANSPORT__;
  if (host.webkit?.messageHandlers?.tw) return (native ??= nativeTransport(host));
  return (missing ??= missingTransport());
}

// Install window.__twEvent as soon as the page runs, before any call.
selectTransport();

const bridge = createBridge(() => selectTransport());

/**
 * Each command's argument object and reply, filled in by the record types
 * the build generates from the command table (api/records.gen.ts), so a call
 * is checked against the row it names.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- filled by declaration merging
export interface CommandTable {}

type CommandName = keyof CommandTable & string;
type ArgsOf<K extends CommandName> = CommandTable[K] extends { args: infer A } ? A : never;
type ReplyOf<K extends CommandName> = CommandTable[K] extends { reply: infer R } ? R : never;
// What is sent is only read: a list may be a read-only one, at any depth.
export type Sendable<T> =
  T extends ReadonlyArray<infer E> ? ReadonlyArray<Sendable<E>> : T extends object ? { readonly [P in keyof T]: Sendable<T[P]> } : T;
// A command whose keys are all optional may be sent without an object.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- {} extends T: every key of T is optional
type ArgList<K extends CommandName> = {} extends ArgsOf<K> ? [args?: Sendable<ArgsOf<K>>] : [args: Sendable<ArgsOf<K>>];

/** Sends one command of the table with its arguments; resolves with its reply. */
export const invoke = bridge.invoke as <K extends CommandName>(cmd: K, ...args: ArgList<K>) => Promise<ReplyOf<K>>;
export const listen = bridge.listen;
export const emit = bridge.emit;
export const listingHead = bridge.head;
export const appWindow = bridge.window;

/** Attribute that marks an element as the window's drag region. */
export const DRAG_REGION_ATTR = 'data-tw-drag-region';

function inDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const region = target.closest(`[${DRAG_REGION_ATTR}]`);
  if (!region) return false;
  // Controls inside the region keep their own clicks.
  const control = target.closest('button, input, select, textarea, a, [role="button"]');
  return !control || !region.contains(control) || control === region;
}

/**
 * Makes elements marked with the drag-region attribute move the window when
 * dragged and toggle maximize on a double click. Returns the undo function.
 */
export function installDragRegion(doc: Document = document, win: AppWindow = appWindow): Unsubscribe {
  const down = (e: MouseEvent) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    if (e.detail >= 2) return;
    win.startDragging().catch((err) => console.error('startDragging failed', err));
  };
  const dbl = (e: MouseEvent) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    win.toggleMaximize().catch((err) => console.error('toggleMaximize failed', err));
  };
  doc.addEventListener('mousedown', down);
  doc.addEventListener('dblclick', dbl);
  return () => {
    doc.removeEventListener('mousedown', down);
    doc.removeEventListener('dblclick', dbl);
  };
}

/**
 * In the native window: a function that hides the tooltip the window shows
 * (the page calls it when the titled element under the pointer is gone or
 * changed, which the web view learns only when the pointer moves). Null
 * elsewhere: a browser keeps its tooltips right by itself.
 */
export function tooltipDropper(host: NativeHost = globalThis as NativeHost): (() => void) | null {
  const handler = host.webkit?.messageHandlers?.twtooltip;
  return handler ? () => handler.postMessage('') : null;
}
