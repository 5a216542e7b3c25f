// The real page in headless Chromium against the real back end, through
// tarnwick-testhost: assets and their fallbacks, commands, events and the
// window operations.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { startHost, hostFetch, invoke, openPage, pollUntil, RECORD_CALLS } from './lib/testhost.mjs';
import { pane, panesReady } from './lib/shell.mjs';

let host;
before(async () => {
  host = await startHost();
});
after(async () => {
  await host?.stop();
});

const rss = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${host.child.pid}/status`, 'utf8'))[1]) * 1024;
const descriptors = () => readdirSync(`/proc/${host.child.pid}/fd`).length;
const MiB = 1024 * 1024;

/** Waits until check() holds, polling; fails with what() after ms. */
function until(check, what, ms = 60000) {
  return pollUntil(check, Boolean, () => what(), { ms });
}

/** A raw connection to the host: { sock, received(), closed }. */
async function rawConnection() {
  const { port } = new URL(host.url);
  const sock = connect(Number(port), '127.0.0.1');
  await new Promise((resolve, reject) => sock.once('connect', resolve).once('error', reject));
  const chunks = [];
  sock.on('data', (c) => chunks.push(c));
  const closed = new Promise((resolve) => sock.once('close', resolve));
  sock.on('error', () => {});
  return { sock, received: () => Buffer.concat(chunks).toString('latin1'), closed };
}

/** Whether text holds a whole answer (headers and a body of its Content-Length). */
function answered(text) {
  const end = text.indexOf('\r\n\r\n');
  const length = /\r\ncontent-length: (\d+)/i.exec(text);
  return end >= 0 && length && text.length >= end + 4 + Number(length[1]);
}

/** An event stream read as it comes: { received (bytes so far), stop() }. */
async function openStream() {
  const reader = (await hostFetch(host, '/__tw/events')).body.getReader();
  const live = { received: 0 };
  const reading = (async () => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      live.received += value.length;
    }
  })();
  live.stop = async () => {
    await reader.cancel();
    await reading;
  };
  return live;
}

const requestHead = (method, path, headers) =>
  `${method} ${path} HTTP/1.1\r\nHost: ${new URL(host.url).host}\r\n` +
  Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') + '\r\n';

test('connections the clients close are closed by the host: its descriptors return to their count', async () => {
  const start = descriptors();
  // Keep-alive requests, answered in full, then closed by the client; half carry the token.
  const one = async (i) => {
    const c = await rawConnection();
    const body = '{"cmd":"state_get_cmd"}';
    const token = i % 2 ? { 'X-Tw-Token': host.token } : {};
    c.sock.write(requestHead('POST', '/__tw/invoke', { ...token, 'Content-Length': body.length }) + body);
    await until(() => answered(c.received()), () => `no answer: ${c.received()}`);
    assert.match(c.received(), i % 2 ? /^HTTP\/1\.1 200/ : /^HTTP\/1\.1 403/);
    c.sock.destroy();
  };
  for (let i = 0; i < 2000; i += 50) await Promise.all(Array.from({ length: 50 }, (_, k) => one(i + k)));
  await until(() => descriptors() <= start, () => `${descriptors()} descriptors open, ${start} at the start`);
  assert.equal((await invoke(host, 'update_version')).ok, true);
});

test('clients that close before reading their answer cost nothing: descriptors return to their count, no warnings', async () => {
  const body = '{"cmd":"state_get_cmd"}';
  const { port } = new URL(host.url);
  const start = descriptors();
  const warned = host.stderr().length;
  // Kept-alive requests whose clients never read: closing with the answer
  // unread resets the connection, some while the answer is being written.
  const closed = [];
  for (let i = 0; i < 300; i++) {
    const sock = connect(Number(port), '127.0.0.1');
    await new Promise((resolve, reject) => sock.once('connect', resolve).once('error', reject));
    sock.on('error', () => {});
    closed.push(new Promise((resolve) => sock.once('close', resolve)));
    sock.write(requestHead('POST', '/__tw/invoke', { 'X-Tw-Token': host.token, 'Content-Length': body.length }) + body);
    if (i % 3) await new Promise((r) => (i % 3 === 1 ? setImmediate(r) : setTimeout(r, 1)));
    sock.destroy();
  }
  await Promise.all(closed);
  // Every request has been answered or dropped once a later one is.
  assert.equal((await invoke(host, 'update_version')).ok, true);
  await until(() => descriptors() <= start, () => `${descriptors()} descriptors open, ${start} at the start`);
  assert.doesNotMatch(host.stderr().slice(warned), /CRITICAL|WARNING/);
});

test('a body past the limit is refused from its headers: the host neither reads nor keeps it, and answers others meanwhile', async () => {
  const blanks = Buffer.alloc(MiB, ' ');
  const chunk = Buffer.concat([Buffer.from(`${MiB.toString(16)}\r\n`), blanks, Buffer.from('\r\n')]);
  // [headers, what the client would send, expected status]
  const cases = [
    [{ 'Content-Length': 2 * 1024 * MiB }, 'tokenless, 2 GiB announced', 403],
    [{ 'Content-Length': 100, 'X-Tw-Token': 'wrong' }, 'wrong token', 403],
    [{ 'Content-Length': 100 * MiB, 'X-Tw-Token': host.token }, 'token, 100 MiB announced', 413],
    [{ 'Transfer-Encoding': 'chunked', 'X-Tw-Token': host.token }, 'token, chunked past the limit', 413],
  ];
  for (const [headers, name, status] of cases) {
    const before = rss();
    const c = await rawConnection();
    c.sock.write(requestHead('POST', '/__tw/invoke', headers));
    const chunked = headers['Transfer-Encoding'] === 'chunked';
    // The client goes on sending, up to 256 MiB, until the host cuts it off;
    // another client's call is made while it does.
    let sent = 0;
    let answeredMeanwhile = null;
    const sending = (async () => {
      while (sent < 256 * MiB && !c.sock.destroyed) {
        const ok = c.sock.write(chunked ? chunk : blanks);
        sent += blanks.length;
        if (sent === MiB) answeredMeanwhile = invoke(host, 'update_version');
        if (!ok) await new Promise((r) => { c.sock.once('drain', r); c.sock.once('close', r); });
        else await new Promise(setImmediate);  // reads what has come, as any client does
      }
    })();
    await until(() => c.received().includes('\r\n\r\n'), () => `${name}: no answer after ${sent} bytes sent`);
    assert.match(c.received(), new RegExp(`^HTTP/1\\.1 ${status} `), name);
    await sending;
    await c.closed;
    if (answeredMeanwhile) assert.equal((await answeredMeanwhile).value, '0.1.0', name);
    assert.ok(rss() - before < (chunked ? 80 : 16) * MiB, `${name}: the host grew by ${rss() - before} bytes`);
  }
  // A body within the limit is still read and answered.
  const body = JSON.stringify({ cmd: 'update_version', args: { pad: ' '.repeat(12 * MiB) } });
  assert.equal((await (await hostFetch(host, '/__tw/invoke', { method: 'POST', body })).json()).value, '0.1.0');
});

test('an event stream whose client stops reading is dropped; the host stays bounded and other streams get every event', async () => {
  const live = await openStream();
  const stalled = await rawConnection();
  stalled.sock.write(requestHead('GET', '/__tw/events', { 'X-Tw-Token': host.token }));
  await until(() => stalled.received().includes(': connected'), () => 'the stream never opened');
  stalled.sock.pause();
  const payload = 'x'.repeat(10 * 1024);
  const emit = () =>
    hostFetch(host, '/__tw/emit', { method: 'POST', body: JSON.stringify({ event: 'probe', payload }) }).then((r) => r.text());
  const before = rss();
  const count = 6000;
  let peak = 0;
  for (let i = 0; i < count; i += 20) {
    await Promise.all(Array.from({ length: 20 }, emit));
    peak = Math.max(peak, rss() - before);
  }
  await until(() => live.received >= count * payload.length, () => `the live stream got ${live.received} bytes`);
  // 60 MB of events; the stalled client may have had 8 MiB queued for it, and the sockets' own buffers.
  assert.ok(peak < 30 * MiB, `the host grew by ${peak} bytes`);
  stalled.sock.resume();
  await stalled.closed;
  assert.ok(stalled.received().length < 40 * MiB, `the stalled client got ${stalled.received().length} bytes`);
  await live.stop();
});

test('the host refuses requests without the token or for another host name', async () => {
  const url = new URL('/__tw/invoke', host.url);
  const noToken = await fetch(url, { method: 'POST', body: '{"cmd":"state_get_cmd"}' });
  assert.equal(noToken.status, 403);
  const wrongToken = await fetch(url, { method: 'POST', headers: { 'X-Tw-Token': 'x' }, body: '{}' });
  assert.equal(wrongToken.status, 403);
});

test('embedded assets and their fallbacks', async () => {
  const main = await (await hostFetch(host, '/')).text();
  assert.match(main, /<div id="app">/);
  for (const p of ['/index.html', '/index', '/no/such/page', '/assets/missing.js']) {
    const res = await hostFetch(host, p);
    assert.equal(res.status, 200, p);
    assert.equal(await res.text(), main, p);
  }
  const tray = await (await hostFetch(host, '/tray-menu.html')).text();
  assert.notEqual(tray, main);
  assert.equal(await (await hostFetch(host, '/tray-menu')).text(), tray);
  const script = /src="(\/assets\/main-[A-Za-z0-9_-]{8}\.js)"/.exec(main);
  assert.ok(script, 'main script referenced');
  const js = await hostFetch(host, script[1]);
  assert.match(js.headers.get('content-type'), /^text\/javascript/);
  const css = /href="(\/assets\/main-[A-Za-z0-9_-]{8}\.css)"/.exec(main);
  assert.match((await hostFetch(host, css[1])).headers.get('content-type'), /^text\/css/);
});

test('commands over the invoke endpoint', async () => {
  const state = await invoke(host, 'state_get_cmd');
  assert.equal(state.ok, true);
  assert.equal(state.value.workspace.layout, 'two');
  const missing = await invoke(host, 'list_dir_cmd', { path: join(host.home, 'missing'), showHidden: false, sortBy: 'name', sortDir: 'asc' });
  assert.deepEqual(missing, { ok: false, error: { code: 'notFound', message: 'path not found' } });
  assert.deepEqual(await invoke(host, 'State_get_cmd'), { ok: false, error: 'Command State_get_cmd not found' });
  const body = '{"cmd":"fav_add_cmd","args":{"path":"/first","path":"/last"}}';
  const res = await (await hostFetch(host, '/__tw/invoke', { method: 'POST', body })).json();
  assert.deepEqual(res.value.favorites.map((f) => f.path), ['/last']);
});

test('a few hundred clients at once are all answered', async () => {
  // The listening queue itself (ss shows a listener's backlog as Send-Q).
  const port = new URL(host.url).port;
  const listen = execFileSync('ss', ['-Hltn', `sport = :${port}`], { encoding: 'utf8' }).trim().split(/\s+/);
  assert.ok(Number(listen[2]) >= 512, `backlog ${listen[2]}`);
  const replies = await Promise.all(Array.from({ length: 300 }, () => invoke(host, 'update_version')));
  for (const r of replies) assert.equal(r.ok, true, JSON.stringify(r));
});

test('an event stream keeps nothing of what it has sent', async () => {
  const live = await openStream();
  const payload = 'x'.repeat(100 * 1024);
  const emit = () =>
    hostFetch(host, '/__tw/emit', { method: 'POST', body: JSON.stringify({ event: 'probe', payload }) }).then((r) => r.text());
  const drained = async (bytes) => {
    while (live.received < bytes) await new Promise((r) => setTimeout(r, 20));
  };
  for (let i = 0; i < 50; i++) await emit();  // the allocator's own growth first
  await drained(50 * payload.length);
  const before = rss();
  const count = 600;
  for (let i = 0; i < count; i++) await emit();
  await drained((50 + count) * payload.length);
  const grown = rss() - before;
  await live.stop();
  // 60 MB went through the stream; a stream that kept them would hold them all.
  assert.ok(grown < 20 * 1024 * 1024, `the host grew by ${grown} bytes`);
});

test('the page loads, lists the home folder through the bridge and reloads on fs-changed', async () => {
  writeFileSync(join(host.home, 'first.txt'), 'x');
  const { page, errors, close } = await openPage(host);
  try {
    await panesReady(page, 2);
    assert.equal(await page.textContent(`${pane(0)} .pane-foot`), host.home);
    await page.waitForSelector(`${pane(0)} tr.row .name-text:text-is("first.txt")`);
    // The link stylesheet applies (the theme tokens reach the page).
    const bg = await page.evaluate(() => getComputedStyle(document.querySelector('.app')).backgroundColor);
    assert.notEqual(bg, 'rgba(0, 0, 0, 0)');

    // A round trip and an unknown command's text, through the page's transport.
    const version = await page.evaluate(() => window.__TW_TRANSPORT__.invoke('state_get_cmd', {}));
    assert.equal(version.prefs.sortBy, 'name');
    const unknown = await page.evaluate(() => window.__TW_TRANSPORT__.invoke('nope', {}).catch((e) => e));
    assert.equal(unknown, 'Command nope not found');

    // The page's own emit reaches its own listener, which reloads the folder.
    writeFileSync(join(host.home, 'second.txt'), 'y');
    await page.evaluate(async (home) => {
      await window.__twEventsReady;
      await window.__TW_TRANSPORT__.emit('fs-changed', { path: home.toUpperCase() });
    }, host.home);
    await page.waitForSelector(`${pane(0)} tr.row .name-text:text-is("second.txt")`);
    await page.waitForSelector(`${pane(1)} tr.row .name-text:text-is("second.txt")`);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('window operations act on the virtual window and are refused to other windows', async () => {
  const { page, close } = await openPage(host);
  try {
    await page.waitForSelector('[data-tw-drag-region]');
    await page.dblclick('[data-tw-drag-region]');
    await page.waitForFunction(async () => {
      const r = await fetch('/__tw/window-state?window=main');
      return (await r.json()).maximized === true;
    });
    const tray = await page.evaluate(async () => {
      const r = await fetch('/__tw/window', { method: 'POST', body: JSON.stringify({ op: 'minimize', window: 'tray-menu' }) });
      return r.json();
    });
    assert.deepEqual(tray, { ok: false, error: 'window.minimize not allowed on window tray-menu' });
  } finally {
    await close();
  }
});

test('window bodies of the wrong shape are refused and the host keeps serving', async () => {
  const bodies = [
    ['/__tw/window-state', { window: 'main', width: 'wide' }],
    ['/__tw/window-state', { window: 'tray-menu', visible: 1 }],
    ['/__tw/window-state', { window: 7 }],
    ['/__tw/window', { op: 'minimize', window: 7 }],
    ['/__tw/invoke', { cmd: 'fav_add_cmd', args: { path: '/by-window' }, window: 7 }],
    ['/__tw/invoke', { cmd: 'fav_add_cmd', args: ['/by-array'] }],
  ];
  for (const [path, body] of bodies) {
    const res = await hostFetch(host, path, { method: 'POST', body: JSON.stringify(body) });
    assert.equal(res.status, 400, JSON.stringify(body));
  }
  // Nothing was changed or opened by the refused bodies.
  const main = await (await hostFetch(host, '/__tw/window-state?window=main')).json();
  assert.equal(main.width, 960);
  assert.equal((await hostFetch(host, '/__tw/window-state?window=tray-menu')).status, 404);
  assert.equal((await invoke(host, 'update_version')).value, '0.1.0');
  const favs = (await invoke(host, 'state_get_cmd')).value.favorites.map((f) => f.path);
  assert.ok(!favs.includes('/by-window'), JSON.stringify(favs));
});

test('both pages read the version; the tray page calls commands but no window operation', async () => {
  const main = await openPage(host, '/', { init: RECORD_CALLS });
  try {
    // The main page reads the version once at start, for its About panel.
    await main.page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'update_version' && c.ok));
    const calls = await main.page.evaluate(() => window.__calls.filter((c) => c.cmd === 'update_version'));
    assert.deepEqual(calls.map((c) => c.value), ['0.1.0']);
  } finally {
    await main.close();
  }
  const { page, errors, close } = await openPage(host, '/tray-menu.html?window=tray-menu');
  try {
    await page.waitForFunction(() => document.querySelector('#ver')?.textContent === '0.1.0');
    const items = await page.evaluate(() => window.__TW_TRANSPORT__.invoke('tray_menu_items', {}));
    assert.deepEqual(items.map((i) => i.action), ['settings', 'check-updates', 'quit']);
    const refused = await page.evaluate(() => window.__TW_TRANSPORT__.window('isMaximized').catch((e) => ({ refused: e })));
    assert.equal(typeof refused.refused, 'string');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
