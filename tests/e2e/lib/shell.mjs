// What the main page's browser tests share: the state file on disk, the
// preferences, and waiting for the panes.
import { readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { realpathSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { before, after } from 'node:test';
import { invoke, pollUntil, startHost } from './testhost.mjs';

/** The state file of the host's per-user data folder. */
export function statePath(host) {
  return join(host.env.XDG_DATA_HOME, 'com.tarnwick.app', 'state.json');
}

export function readState(host) {
  return JSON.parse(readFileSync(statePath(host), 'utf8'));
}

/**
 * Writes the state file as a user's earlier run left it. The write takes the
 * lock the host's load-change-save cycles hold on the state folder: a cycle
 * still running for the previous test's page would otherwise save over it
 * the state it loaded before.
 */
export function writeState(host, state) {
  const dir = join(host.env.XDG_DATA_HOME, 'com.tarnwick.app');
  mkdirSync(dir, { recursive: true });
  const staged = join(dir, '..', `state-${process.pid}.json`);
  writeFileSync(staged, JSON.stringify(state));
  execFileSync('flock', [dir, 'mv', staged, statePath(host)]);
}

/** Sets the given preferences through the command, the rest kept. */
export async function setPrefs(host, patch) {
  const args = { sortBy: null, sortDir: null, showHidden: null, theme: null, lang: null, viewMode: null, keymap: null, groupBy: null, columns: null, ...patch };
  const r = await invoke(host, 'state_prefs_cmd', args);
  if (!r.ok) throw new Error(`state_prefs_cmd: ${JSON.stringify(r.error)}`);
  return r.value;
}

export const pane = (i) => `.pane[data-pane="${i}"]`;

// What each pane shows, for the message of a wait that ran out.
const paneStates = (page) =>
  page
    .evaluate(() =>
      [...document.querySelectorAll('.pane')].map((p) => ({
        foot: p.querySelector('.pane-foot')?.textContent,
        loading: !!p.querySelector('.loading'),
        rows: p.querySelectorAll('tr.row').length,
        error: p.querySelector('.error-card')?.textContent ?? null,
      })),
    )
    .catch((e) => `unreadable: ${e}`);

// A wait on the page whose failure says what the panes showed instead.
async function waitShowing(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: 90000 });
  } catch (e) {
    throw new Error(`${what}: ${e.message.split('\n')[0]}; the panes show ${JSON.stringify(await paneStates(page))}`);
  }
}

/** Waits until n panes show their folders (a footer that is no dash) and none is loading. */
export async function panesReady(page, n) {
  await waitShowing(page, `${n} panes ready`, (count) => {
    const panes = [...document.querySelectorAll('.pane')];
    return (
      panes.length === count &&
      panes.every((p) => p.querySelector('.pane-foot')?.textContent !== '—' && !p.querySelector('.loading'))
    );
  }, n);
}

/**
 * Waits until pane i shows its folder's rows; unlike panesReady it holds
 * while other panes show an error card instead of a folder.
 */
export async function paneListed(page, i) {
  await waitShowing(page, `pane ${i} listed`, (sel) => {
    const p = document.querySelector(sel);
    return p && p.querySelector('.pane-foot')?.textContent !== '—' && !p.querySelector('.loading') && p.querySelector('tr.row');
  }, pane(i));
}

/**
 * Waits until the page has handled every event sent to it so far and drawn
 * the result: a probe event sent after them comes back through the same
 * stream, then two frames pass. What a test then finds absent did not happen.
 */
export async function settled(page) {
  await page.evaluate(async () => {
    const t = window.__TW_TRANSPORT__;
    const id = `${Date.now()}-${Math.random()}`;
    const back = new Promise((resolve) => t.onEvent((event, payload) => event === 'tw:probe' && payload === id && resolve()));
    await t.emit('tw:probe', id);
    await back;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
}

/** The folder each pane shows, in pane order. */
export const paneFolders = (page) => page.locator('.pane .pane-foot').allTextContents();

/** The names of the rows a pane draws, in order. */
export const rowNames = (page, i) => page.locator(`${pane(i)} tr.row .name-text`).allTextContents();

/** Waits for a condition on the state file (written by the host after the page's call). */
export async function waitState(host, test, ms = 60000) {
  // A file the host is still writing reads as nothing yet.
  const read = () => {
    try {
      return readState(host);
    } catch {
      return undefined;
    }
  };
  return pollUntil(read, (s) => s !== undefined && test(s),
    (last) => `state file never matched; last: ${JSON.stringify(last)?.slice(0, 2000)}`, { ms });
}

/**
 * Waits until the host's folder watcher has put a watch on the folder: its
 * daily log says so once the watch is in place, so a change made after this
 * is reported. The log names the folder's watch key (lower case, no trailing
 * backslashes).
 */
export async function waitWatched(host, dir, ms = 60000) {
  const logs = join(host.env.XDG_STATE_HOME, 'com.tarnwick.app', 'logs');
  const line = `tarnwick::watcher: watching directory dir=${dir.replace(/\\+$/, '').toLowerCase()}`;
  const logged = () => {
    try {
      return readdirSync(logs).some((f) => readFileSync(join(logs, f), 'utf8').split('\n').some((l) => l.endsWith(line)));
    } catch {
      return false;
    }
  };
  await pollUntil(logged, Boolean, () => `the watcher never watched ${dir}`, { ms });
}

/**
 * One test host for the file's tests, started before them and stopped after:
 * { host, home } filled in once it runs (home is the real path of its home).
 */
export function sharedHost() {
  const shared = { host: null, home: '' };
  before(async () => {
    shared.host = await startHost();
    shared.home = realpathSync(shared.host.home);
  });
  after(async () => {
    await shared.host?.stop();
  });
  return shared;
}

/** A folder under the home folder with the given entries: null makes a subfolder, text a file. */
export function makeFolder(home, name, files = {}) {
  const dir = join(home, name);
  mkdirSync(dir, { recursive: true });
  for (const [n, content] of Object.entries(files)) {
    if (content === null) mkdirSync(join(dir, n), { recursive: true });
    else writeFileSync(join(dir, n), content);
  }
  return dir;
}

/**
 * How the text of the first element matching the selector is laid out: its
 * number of lines, and the words a line break cuts in two.
 */
export function wordLayout(page, selector) {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const cut = [];
    const tops = new Set();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const m of node.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        for (const r of rects) tops.add(Math.round(r.top));
        if (new Set(rects.map((r) => Math.round(r.top))).size > 1) cut.push(m[0]);
      }
    }
    return { lines: tops.size, cut };
  }, selector);
}

/** A loopback port nothing listens on: one the system just gave out and took back. */
export const closedPort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
