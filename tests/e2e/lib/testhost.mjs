// Starts tarnwick-testhost on a free loopback port with its own HOME and
// XDG folders, and a fresh Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { chownSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';

const here = new URL('.', import.meta.url).pathname;
// playwright-core is one of the front-end project's development packages.
const frontend = process.env.TW_FRONTEND_DIR || join(here, '../../../frontend');
const { chromium } = createRequire(join(frontend, 'package.json'))('playwright-core');
export const transportSource = readFileSync(join(here, 'transport.js'), 'utf8');

export function tempRoot() {
  const base = process.env.TW_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  return mkdtempSync(join(base, 'e2e-'));
}

/** Gives `path` and everything below it to the user `uid`. */
export function chownTree(path, uid) {
  chownSync(path, uid, uid);
  for (const e of readdirSync(path, { withFileTypes: true, recursive: true })) chownSync(join(e.parentPath, e.name), uid, uid);
}

/** True when this process runs as root, whom permission bits do not bind. */
const isRoot = () => process.getuid?.() === 0;

/**
 * Starts the host; resolves with { url, token, home, env, uid, stop, stderr() }. With
 * `uid` and this process root, the host runs as that user (its folders are
 * that user's), so that permission bits bind it as they bind a user.
 */
export async function startHost({ args = [], env = {}, uid } = {}) {
  const exe = process.env.TW_TESTHOST;
  if (!exe) throw new Error('TW_TESTHOST is not set');
  const root = tempRoot();
  const home = join(root, 'home');
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  const token = randomBytes(16).toString('hex');
  const childEnv = { ...process.env, ...dirs, TW_TESTHOST_TOKEN: token, ...env };
  const drop = uid !== undefined && isRoot();
  if (drop) chownTree(root, uid);
  const argv = ['--port', '0', ...args];
  // setpriv execs the host, so the pid stays the host's.
  const child = drop
    ? spawn('/usr/bin/setpriv', [`--reuid=${uid}`, `--regid=${uid}`, '--clear-groups', exe, ...argv], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(exe, argv, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  // Passed on as it comes, and kept for tests that read what the host said.
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    process.stderr.write(chunk);
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('test host did not start: ' + out)), 20000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error('test host exited with ' + code + ': ' + out)));
  });
  const stop = async () => {
    if (host.browser) await (await host.browser).close();
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
    rmSync(root, { recursive: true, force: true });
  };
  const host = { url, token, home, env: childEnv, root, child, stop, browser: null, uid: drop ? uid : undefined, stderr: () => stderr };
  return host;
}

/** Sends one request to the host with its token. */
/**
 * Reads read() every `every` ms until test(value) holds and returns that
 * value; after ms fails with what(the last value read).
 */
export async function pollUntil(read, test, what, { ms = 60000, every = 50 } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    const last = await read();
    if (test(last)) return last;
    if (Date.now() > end) throw new Error(what(last));
    await new Promise((r) => setTimeout(r, every));
  }
}

export async function hostFetch(host, path, init = {}) {
  const headers = { 'X-Tw-Token': host.token, ...(init.headers || {}) };
  return fetch(new URL(path, host.url), { ...init, headers });
}

export async function invoke(host, cmd, args = {}, window = 'main') {
  const res = await hostFetch(host, '/__tw/invoke', { method: 'POST', body: JSON.stringify({ cmd, args, window }) });
  return res.json();
}

/** Where screenshots of the page go (build/artifacts when run by ctest). */
export function artifact(name) {
  const dir = process.env.TW_ARTIFACTS || join(tmpdir(), 'tarnwick-artifacts');
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// One Debian Chromium per host, started on first use (with its own fresh
// profile) and ended by host.stop().
function browserOf(host) {
  host.browser ??= chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  return host.browser;
}

/**
 * A page in a fresh browser context with the test transport. locale and
 * colorScheme stand for the system's language and scheme; init is a script
 * run after the transport is in place, before the page's own; prepare gets
 * the context before the page opens (routes of test pages).
 */
export async function openPage(host, path = '/', { locale = 'en-US', colorScheme = 'dark', viewport, init, prepare } = {}) {
  const browser = await browserOf(host);
  const context = await browser.newContext({
    extraHTTPHeaders: { 'X-Tw-Token': host.token },
    locale,
    colorScheme,
    ...(viewport ? { viewport } : {}),
  });
  // Waits are on conditions; their deadline fits a slow, loaded machine.
  context.setDefaultTimeout(90000);
  await context.addInitScript({ content: transportSource });
  if (init) await context.addInitScript({ content: init });
  if (prepare) await prepare(context);
  const calls = trackCalls(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(new URL(path, host.url).toString());
  return { context, page, errors, close: () => closeDrained(context, calls) };
}

// The page's calls to the host that have not been answered. The host goes
// on with a call whose page is gone, so a page closed with a call on its way
// (the workspace saved at start) could save over the state the next test
// writes for its own page.
function trackCalls(context) {
  const pending = new Set();
  let settled = () => {};
  const done = (r) => {
    if (pending.delete(r) && pending.size === 0) settled();
  };
  context.on('request', (r) => {
    const { pathname } = new URL(r.url());
    if (r.method() === 'POST' && pathname.startsWith('/__tw/')) pending.add(r);
  });
  context.on('requestfinished', done);
  context.on('requestfailed', done);
  return {
    idle: () => (pending.size === 0 ? Promise.resolve() : new Promise((resolve) => (settled = resolve))),
  };
}

// Closes the context once the calls it sent are answered; later calls are
// stopped before they reach the host. A call that never ends (a test that
// leaves one hanging on purpose) holds the close for a minute at most.
async function closeDrained(context, calls) {
  await context.route('**/__tw/**', (route) => route.abort()).catch(() => {});
  let timer;
  const limit = new Promise((resolve) => (timer = setTimeout(resolve, 60000)));
  await Promise.race([calls.idle(), limit]);
  clearTimeout(timer);
  await context.close();
}

/**
 * An init script that records every command the page invokes, in order, as
 * window.__calls entries { cmd, args, start, end, ok, value }.
 */
export const RECORD_CALLS = `(() => {
  const t = window.__TW_TRANSPORT__;
  const calls = (window.__calls = []);
  const invoke = t.invoke;
  t.invoke = async (cmd, args) => {
    const call = { cmd, args, start: performance.now() };
    calls.push(call);
    try {
      const value = await invoke(cmd, args);
      Object.assign(call, { end: performance.now(), ok: true, value });
      return value;
    } catch (e) {
      Object.assign(call, { end: performance.now(), ok: false, value: e });
      throw e;
    }
  };
})();`;
