import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createBridge,
  installDragRegion,
  nativeTransport,
  RESIZED_EVENT,
  selectTransport,
  type AppWindow,
  type Transport,
  type WindowOp,
  tooltipDropper,
} from './bridge';
import mainPage from '../../index.html?raw';
import { readText, repoPath } from '../test/repoFile';

/** A transport that records calls and delivers emitted events to its page. */
function fakeTransport() {
  const handlers: Array<(event: string, payload: unknown) => void> = [];
  const ops: WindowOp[] = [];
  const invokes: Array<[string, Record<string, unknown>]> = [];
  let maximized: unknown = false;
  const t: Transport = {
    invoke: async (cmd, args) => {
      invokes.push([cmd, args]);
      return { echoed: cmd };
    },
    emit: async (event, payload) => deliver(event, payload),
    onEvent: (h) => void handlers.push(h),
    window: async (op) => {
      ops.push(op);
      return op === 'isMaximized' ? maximized : null;
    },
  };
  function deliver(event: string, payload: unknown) {
    for (const h of handlers) h(event, payload);
  }
  return { t, handlers, ops, invokes, deliver, setMaximized: (v: unknown) => (maximized = v) };
}

describe('events', () => {
  it('delivers to listeners of that name only, with name and payload', async () => {
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    const seen: unknown[] = [];
    const other: unknown[] = [];
    await b.listen('fs-changed', (e) => seen.push(e));
    await b.listen('update-state', (e) => other.push(e));
    f.deliver('fs-changed', { path: '/a' });
    expect(seen).toEqual([{ event: 'fs-changed', payload: { path: '/a' } }]);
    expect(other).toEqual([]);
  });

  it('hooks the transport once however many listeners there are', async () => {
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    await b.listen('a', () => {});
    await b.listen('b', () => {});
    await b.invoke('x');
    expect(f.handlers).toHaveLength(1);
  });

  it('unsubscribe removes only its own subscription and is idempotent', async () => {
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    const seen: string[] = [];
    const h = (e: { payload: unknown }) => seen.push(String(e.payload));
    const off1 = await b.listen('ev', h);
    const off2 = await b.listen('ev', h);
    f.deliver('ev', 1);
    off1();
    off1();
    f.deliver('ev', 2);
    off2();
    f.deliver('ev', 3);
    expect(seen).toEqual(['1', '1', '2']);
  });

  it('a listener that unsubscribes during delivery does not stop the others', async () => {
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    const seen: string[] = [];
    const off = await b.listen('ev', () => {
      seen.push('first');
      off();
    });
    await b.listen('ev', () => seen.push('second'));
    f.deliver('ev', null);
    f.deliver('ev', null);
    expect(seen).toEqual(['first', 'second', 'second']);
  });

  it('a throwing listener is logged and the others still run', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    const seen: string[] = [];
    await b.listen('ev', () => {
      throw new Error('bad');
    });
    await b.listen('ev', () => seen.push('ok'));
    f.deliver('ev', null);
    expect(seen).toEqual(['ok']);
    expect(spy).toHaveBeenCalled();
    spy.mockRestore();
  });

  it('emit goes through the transport and comes back to the own page', async () => {
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    const seen: unknown[] = [];
    await b.listen('ctx-app-action', (e) => seen.push(e.payload));
    await b.emit('ctx-app-action', { action: 'reveal', path: '/a', paneId: 1 });
    expect(seen).toEqual([{ action: 'reveal', path: '/a', paneId: 1 }]);
  });

  it('emit without a payload sends null', async () => {
    const f = fakeTransport();
    const emitted: unknown[] = [];
    f.t.emit = async (event, payload) => void emitted.push([event, payload]);
    await createBridge(() => f.t).emit('ping');
    expect(emitted).toEqual([['ping', null]]);
  });
});

describe('invoke and window operations', () => {
  it('invoke sends an empty object when no arguments are given', async () => {
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    await expect(b.invoke('update_version')).resolves.toEqual({ echoed: 'update_version' });
    await b.invoke('list_dir_cmd', { path: '/' });
    expect(f.invokes).toEqual([
      ['update_version', {}],
      ['list_dir_cmd', { path: '/' }],
    ]);
  });

  it('each window call sends its operation', async () => {
    const f = fakeTransport();
    const w = createBridge(() => f.t).window;
    await w.minimize();
    await w.toggleMaximize();
    await w.close();
    await w.startDragging();
    await w.isMaximized();
    expect(f.ops).toEqual(['minimize', 'toggleMaximize', 'close', 'startDragging', 'isMaximized']);
  });

  it.each([
    [true, true],
    [false, false],
    [null, false],
    ['true', false],
  ])('isMaximized of reply %j is %j', async (value, expected) => {
    const f = fakeTransport();
    f.setMaximized(value);
    await expect(createBridge(() => f.t).window.isMaximized()).resolves.toBe(expected);
  });

  it('onResized hears the resize notification until unsubscribed', async () => {
    const f = fakeTransport();
    const b = createBridge(() => f.t);
    let count = 0;
    const off = await b.window.onResized(() => count++);
    f.deliver(RESIZED_EVENT, null);
    f.deliver('other', null);
    off();
    f.deliver(RESIZED_EVENT, null);
    expect(count).toBe(1);
  });
});

describe('transport choice', () => {
  afterEach(() => {
    delete (globalThis as { __TW_TRANSPORT__?: Transport }).__TW_TRANSPORT__;
  });

  it('prefers an injected transport over the native handler', () => {
    const injected = fakeTransport().t;
    const host = { __TW_TRANSPORT__: injected, webkit: { messageHandlers: { tw: { postMessage: async () => '' } } } };
    expect(selectTransport(host)).toBe(injected);
  });

  it('without any shell every call fails with a text', async () => {
    await expect(selectTransport({}).invoke('x', {})).rejects.toBe('shell bridge not available');
  });

  it('picks the transport at each call, so a later injection wins', async () => {
    const first = fakeTransport();
    const second = fakeTransport();
    let current = first.t;
    const b = createBridge(() => current);
    const seen: unknown[] = [];
    await b.listen('ev', (e) => seen.push(e.payload));
    current = second.t;
    await b.invoke('cmd');
    second.deliver('ev', 'from second');
    expect(second.invokes).toEqual([['cmd', {}]]);
    expect(seen).toEqual(['from second']);
  });
});

describe('native transport', () => {
  function fakeWebkit(answer: (msg: Record<string, unknown>) => Promise<unknown> | unknown) {
    const sent: Array<Record<string, unknown>> = [];
    const host: Parameters<typeof nativeTransport>[0] = {
      webkit: {
        messageHandlers: {
          tw: {
            postMessage: (text: string) => {
              expect(typeof text).toBe('string');
              const msg = JSON.parse(text);
              sent.push(msg);
              return answer(msg);
            },
          },
        },
      },
    };
    return { host, sent, t: nativeTransport(host) };
  }

  it('sends invoke as one JSON text and resolves with the value of the envelope', async () => {
    const w = fakeWebkit(async () => JSON.stringify({ ok: true, value: { path: '/', entries: [] } }));
    await expect(w.t.invoke('list_dir_cmd', { path: '/', showHidden: false })).resolves.toEqual({
      path: '/',
      entries: [],
    });
    expect(w.sent).toEqual([{ kind: 'invoke', cmd: 'list_dir_cmd', args: { path: '/', showHidden: false } }]);
  });

  it.each([
    ['a command error stays an object', { code: 'notFound', message: 'path not found' }],
    ['a plain message stays a text', 'no downloaded update to install'],
    ['a shell text stays a text', 'invalid args `path` for command `list_dir_cmd`'],
  ])('%s', async (_name, error) => {
    const w = fakeWebkit(async () => JSON.stringify({ ok: false, error }));
    await expect(w.t.invoke('x', {})).rejects.toEqual(error);
  });

  it('an empty reply value resolves with null', async () => {
    const w = fakeWebkit(async () => JSON.stringify({ ok: true }));
    await expect(w.t.invoke('trash_cmd', { path: '/a' })).resolves.toBeNull();
  });

  // The main page's first script, run against this host as the page runs it.
  function sendAhead(host: object) {
    const inline = [...mainPage.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    expect(inline).toHaveLength(1);
    new Function('window', inline[0])(host);
  }

  it('takes the replies to what the page sent ahead, once each, instead of sending again', async () => {
    let n = 0;
    const w = fakeWebkit(async (msg) =>
      msg.cmd === 'list_drives_cmd'
        ? JSON.stringify({ ok: false, error: 'no drives' })
        : JSON.stringify({ ok: true, value: { cmd: msg.cmd, n: ++n } }),
    );
    sendAhead(w.host);
    expect(w.sent).toEqual([
      { kind: 'invoke', cmd: 'state_get_cmd', args: {} },
      { kind: 'invoke', cmd: 'list_drives_cmd', args: {} },
    ]);
    await expect(w.t.invoke('state_get_cmd', {})).resolves.toEqual({ cmd: 'state_get_cmd', n: 1 });
    await expect(w.t.invoke('list_drives_cmd', {})).rejects.toBe('no drives');
    expect(w.sent).toHaveLength(2);
    // Later calls of the same texts go to the native side.
    await expect(w.t.invoke('state_get_cmd', {})).resolves.toEqual({ cmd: 'state_get_cmd', n: 2 });
    expect(w.sent).toHaveLength(3);
  });

  it('a page with an injected transport sends nothing ahead', () => {
    const w = fakeWebkit(async () => JSON.stringify({ ok: true, value: null }));
    sendAhead({ ...w.host, __TW_TRANSPORT__: {} });
    expect(w.sent).toEqual([]);
  });

  it('a rejected post rejects with its text', async () => {
    const w = fakeWebkit(async () => {
      throw new Error('handler failed');
    });
    await expect(w.t.invoke('x', {})).rejects.toBe('handler failed');
  });

  it.each([
    ['not JSON', 'oops'],
    ['no ok member', JSON.stringify({ value: 1 })],
    ['not an object', JSON.stringify(3)],
  ])('a malformed envelope (%s) rejects with a text', async (_name, text) => {
    const w = fakeWebkit(async () => text);
    const err = await w.t.invoke('x', {}).catch((e) => e);
    expect(typeof err).toBe('string');
    expect(err).toMatch(/malformed reply/);
  });

  // The native writer's own output for the same value written both ways
  // (its test keeps this file in step with it).
  async function tablesFixture(): Promise<{ plain: string; tables: string }> {
    return JSON.parse(await readText(repoPath('tests/fixtures/bridge_tables.json')));
  }

  it('an envelope with tables resolves with the lists they stand for', async () => {
    const { plain, tables } = await tablesFixture();
    const w = fakeWebkit(async () => `{"ok":true,"tables":true,"value":${tables}}`);
    const got = await w.t.invoke('list_dir_cmd', {});
    expect(got).toEqual(JSON.parse(plain));
    // Keys in the order the plain text gives them.
    const rows = (got as { rows: object[] }).rows;
    expect(Object.keys(rows[0])).toEqual(['name', 'path', 'isDir', 'size', 'marks']);
    // Without the mark the same text is taken as it stands.
    const bare = fakeWebkit(async () => `{"ok":true,"value":${tables}}`);
    expect(await bare.t.invoke('x', {})).toEqual(JSON.parse(tables));
  });

  it('a table inside a table row, and a table whose cells do not add up', async () => {
    const table = (rows: unknown[], n: number) => ({ '\u0000': 'table', n, keys: ['a', 'sub'], kinds: 'vv', tails: [-1, -1], rows });
    const nested = table(['x', table(['abcdef', null, 'abcdXY', 7], 2)], 1);
    const w = fakeWebkit(async () => JSON.stringify({ ok: true, tables: true, value: [nested] }));
    await expect(w.t.invoke('x', {})).resolves.toEqual([
      [
        {
          a: 'x',
          sub: [
            { a: 'abcdef', sub: null },
            { a: 'abcdXY', sub: 7 },
          ],
        },
      ],
    ]);
    const short = fakeWebkit(async () => JSON.stringify({ ok: true, tables: true, value: table(['x', 1, 'y'], 2) }));
    await expect(short.t.invoke('x', {})).rejects.toMatch(/malformed reply/);
  });

  it('an already parsed envelope is accepted', async () => {
    const w = fakeWebkit(async () => ({ ok: true, value: 7 }));
    await expect(w.t.invoke('x', {})).resolves.toBe(7);
  });

  it('sends emit and window messages', async () => {
    const w = fakeWebkit(async () => JSON.stringify({ ok: true, value: true }));
    await w.t.emit('ctx-app-action', { action: 'paste', path: '/a', paneId: 0 });
    await expect(w.t.window('isMaximized')).resolves.toBe(true);
    await w.t.emit('ping', undefined);
    expect(w.sent).toEqual([
      { kind: 'emit', event: 'ctx-app-action', payload: { action: 'paste', path: '/a', paneId: 0 } },
      { kind: 'window', op: 'isMaximized' },
      { kind: 'emit', event: 'ping', payload: null },
    ]);
  });

  it('a refused emit rejects with the error', async () => {
    const w = fakeWebkit(async () => JSON.stringify({ ok: false, error: 'not allowed' }));
    await expect(w.t.emit('x', 1)).rejects.toBe('not allowed');
  });

  it('window.__twEvent dispatches native events to the bridge listeners', async () => {
    const w = fakeWebkit(async () => JSON.stringify({ ok: true, value: null }));
    const b = createBridge(() => w.t);
    const seen: unknown[] = [];
    const off = await b.listen('update-state', (e) => seen.push(e));
    w.host.__twEvent!('update-state', { phase: 'idle', currentVersion: '0.1.0' });
    w.host.__twEvent!('fs-changed', { path: '/a' });
    off();
    w.host.__twEvent!('update-state', { phase: 'available' });
    expect(seen).toEqual([{ event: 'update-state', payload: { phase: 'idle', currentVersion: '0.1.0' } }]);
  });
});

describe('drag region', () => {
  function setup() {
    document.body.innerHTML =
      '<header data-tw-drag-region><span id="title">Tarnwick</span><button id="btn">x</button></header><main id="outside"></main>';
    const calls: string[] = [];
    const win = {
      startDragging: async () => void calls.push('drag'),
      toggleMaximize: async () => void calls.push('toggle'),
    } as unknown as AppWindow;
    const off = installDragRegion(document, win);
    const fire = (id: string, type: string, detail = 1) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, detail }));
    return { calls, off, fire };
  }

  it('a press in the region drags, a double click toggles maximize', () => {
    const { calls, off, fire } = setup();
    fire('title', 'mousedown');
    fire('title', 'mousedown', 2);
    fire('title', 'dblclick', 2);
    off();
    expect(calls).toEqual(['drag', 'toggle']);
  });

  it('controls inside the region and elements outside it do nothing', () => {
    const { calls, off, fire } = setup();
    fire('btn', 'mousedown');
    fire('btn', 'dblclick', 2);
    fire('outside', 'mousedown');
    off();
    fire('title', 'mousedown');
    expect(calls).toEqual([]);
  });
});

describe('tooltip dropper', () => {
  it("posts to the window's tooltip handler, and is null where there is none", () => {
    const posted: string[] = [];
    const drop = tooltipDropper({ webkit: { messageHandlers: { twtooltip: { postMessage: (m: string) => posted.push(m) } } } });
    drop?.();
    expect(posted).toEqual(['']);
    expect(tooltipDropper({})).toBeNull();
  });
});
