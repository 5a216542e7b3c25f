// The remote connections dialog in headless Chromium against the real back
// end, a real SFTP server on loopback (rclone) and the real credential store
// (run inside tests/peers/with_keyring.sh): a connection added, tested with
// the server's fingerprint as ssh-keygen prints it, refused names, a changed
// host key, and a deletion that takes the saved password with it. No
// password ever reaches the state file, the logs, the page or its console.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { startHost, openPage, artifact, tempRoot } from './lib/testhost.mjs';
import { panesReady, readState, waitState, writeState } from './lib/shell.mjs';

const here = new URL('.', import.meta.url).pathname;
const peers = join(here, '../peers');
const USER = 'tester';
// Distinct enough that finding it anywhere is a leak, never a coincidence.
const PASSWORD = `pw-${randomBytes(9).toString('hex')}`;
const FORM_ONLY = `typed-${randomBytes(9).toString('hex')}`;

const HOST_KEY_CHANGED =
  'Connection failed — Server fingerprint changed since first connection — aborted. If the server was really reinstalled, delete and re-add the connection';
const AUTH_FAILED = 'Connection failed — Authentication failed — check username/password or key';

let host;
let root;
let port;
let serverDir;
const keys = {};

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port: p } = s.address();
      s.close(() => resolve(p));
    });
  });
}

function rclone(...args) {
  execFileSync('bash', [join(peers, 'rclone_sftp.sh'), ...args], {
    env: { ...process.env, TW_PEER_PASSWORD: PASSWORD },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
}
const startServer = (key) => rclone('start', serverDir, String(port), join(root, 'served'), USER, key);
const stopServer = () => rclone('stop', serverDir);

/** The key's fingerprint as ssh-keygen prints it. */
function fingerprintOf(key) {
  const out = execFileSync('ssh-keygen', ['-l', '-E', 'sha256', '-f', `${key}.pub`], { encoding: 'utf8' });
  return out.split(' ')[1];
}

/** The saved password of a connection id, or null when the store has none. */
function savedPassword(id) {
  const r = spawnSync('secret-tool', ['lookup', 'service', 'tarnwick/remote', 'account', id], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout : null;
}

/** Every file under dir whose bytes hold text. */
function filesHolding(dir, text) {
  const hits = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    const st = statSync(p, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) hits.push(...filesHolding(p, text));
    else if (st.isFile() && readFileSync(p).includes(text)) hits.push(p);
  }
  return hits;
}

before(async () => {
  root = tempRoot();
  mkdirSync(join(root, 'served', 'pub'), { recursive: true });
  serverDir = join(root, 'server');
  keys.first = join(root, 'key-first');
  keys.second = join(root, 'key-second');
  port = await freePort();
  startServer(keys.first);
  host = await startHost();
});
after(async () => {
  try {
    stopServer();
  } finally {
    await host?.stop();
  }
});

const VIEWPORT = { width: 1100, height: 760 };

/** The main page with the dialog open, and every console message it writes. */
async function openDialog() {
  writeState(host, { ...(safeState() ?? {}), prefs: { lang: 'en', theme: 'dark' }, workspace: { layout: 'one', panes: [{ path: host.home }] } });
  const p = await openPage(host, '/', { viewport: VIEWPORT });
  const consoleText = [];
  p.page.on('console', (m) => consoleText.push(m.text()));
  await panesReady(p.page, 1);
  await p.page.click('.side-remote .side-title-btn');
  await p.page.waitForSelector('dialog.dlg[open] .rm');
  return { ...p, consoleText };
}

function safeState() {
  try {
    return readState(host);
  } catch {
    return null;
  }
}

const note = (page) => page.locator('.rm > .dlg-note:not(.rm-note-room)').first();
const noteIs = (page, text) => page.waitForFunction((t) => document.querySelector('.rm > .dlg-note:not(.rm-note-room)')?.textContent === t, text);
/** How the note reads: its role and the colour of its edge, beside the theme's success and failure colours. */
const noteTone = (page) =>
  page.evaluate(() => {
    const n = document.querySelector('.rm > .dlg-note:not(.rm-note-room)');
    const token = (name) => {
      const probe = document.createElement('span');
      probe.style.color = `var(${name})`;
      n.append(probe);
      const c = getComputedStyle(probe).color;
      probe.remove();
      return c;
    };
    return { role: n.getAttribute('role'), edge: getComputedStyle(n).borderLeftColor, ok: token('--ok'), danger: token('--danger') };
  });
async function assertTone(page, tone) {
  const t = await noteTone(page);
  assert.notEqual(t.ok, t.danger);
  assert.deepEqual([t.role, t.edge], tone === 'ok' ? ['status', t.ok] : ['alert', t.danger]);
}
const field = (page, caption) => page.locator('.rm-field', { has: page.locator(`.rm-label:text-is("${caption}")`) }).locator('input, select');
const footer = (page, label) => page.locator(`.rm .dlg-actions button:text-is("${label}")`);

async function fillForm(page, values) {
  for (const [caption, value] of Object.entries(values)) await field(page, caption).fill(value);
}

/** Runs a test and waits for the button to come back. */
async function runTest(page) {
  await footer(page, 'Test connection').click();
  await page.waitForSelector('.rm .dlg-actions button:text-is("Test connection"):enabled');
}

test('a connection added and tested: the fingerprint is ssh-keygen\'s, the password is in the credential store only', async () => {
  const fp = fingerprintOf(keys.first);
  const { page, errors, consoleText, close } = await openDialog();
  try {
    assert.equal(await note(page).textContent(), 'No connections yet — add an SFTP server');
    await page.click('.rm .dlg-actions .btn-primary:text-is("Add connection")');
    await fillForm(page, { Name: ' box ', Host: '127.0.0.1', Port: String(port), Username: USER, Password: PASSWORD });
    assert.equal((await page.content()).includes(PASSWORD), false);

    // Tested as typed before it is saved: the presented key, nothing stored.
    await runTest(page);
    assert.equal(await note(page).textContent(), `Connected · Server fingerprint: ${fp}`);
    await assertTone(page, 'ok');
    assert.deepEqual(safeState()?.remoteConns ?? [], []);
    await page.screenshot({ path: artifact('remote-form-tested-en-dark.png') });

    await footer(page, 'Save').click();
    await noteIs(page, 'Connection saved');
    await assertTone(page, 'ok');
    assert.equal(await page.textContent('.rm .dlg-title'), 'Remote connections');
    assert.deepEqual(await page.locator('.rm-row .rm-row-meta').allTextContents(), [`${USER}@127.0.0.1:${port}`]);
    const saved = readState(host).remoteConns;
    assert.equal(saved.length, 1);
    assert.deepEqual({ ...saved[0], id: '' }, {
      id: '',
      name: 'box',
      kind: 'sftp',
      host: '127.0.0.1',
      port,
      username: USER,
      auth: 'password',
      keyPath: '',
      knownHostKey: '',
    });
    const id = saved[0].id;
    assert.match(id, /^c[0-9a-f]+$/);
    assert.equal(savedPassword(id), PASSWORD);
    // The side bar shows the list the dialog handed back.
    assert.match(await page.locator('.side-remote .side-item').first().textContent(), /^box/);

    // A saved connection's test uses only a typed password.
    await page.click('.rm-row button:text-is("Edit connection")');
    assert.equal(await page.textContent('.rm .dlg-title'), 'Edit connection');
    assert.equal(await field(page, 'Password (leave empty to keep)').inputValue(), '');
    await runTest(page);
    assert.equal(await note(page).textContent(), AUTH_FAILED);
    await assertTone(page, 'err');
    await field(page, 'Password (leave empty to keep)').fill(FORM_ONLY);
    await runTest(page);
    assert.equal(await note(page).textContent(), AUTH_FAILED);
    await field(page, 'Password (leave empty to keep)').fill(PASSWORD);
    await runTest(page);
    assert.equal(await note(page).textContent(), `Connected · Server fingerprint: ${fp}`);
    await waitState(host, (s) => s.remoteConns[0]?.knownHostKey === fp);
    await page.screenshot({ path: artifact('remote-edit-fingerprint-en-dark.png') });

    // A save from the same form keeps the key the test recorded; with
    // remember off, the typed password stays out of the store.
    await page.uncheck('.rm-check:has-text("Remember password") input');
    await footer(page, 'Save').click();
    await noteIs(page, 'Connection saved');
    assert.equal(readState(host).remoteConns[0].knownHostKey, fp);
    assert.equal(savedPassword(id), PASSWORD);
    await page.screenshot({ path: artifact('remote-list-en-dark.png') });

    assert.equal(await page.locator('input[type="password"]').count(), 0);
    assert.deepEqual(errors, []);
    assert.deepEqual(consoleText.filter((t) => t.includes(PASSWORD) || t.includes(FORM_ONLY)), []);
  } finally {
    await close();
  }
});

test('refused names keep the form: a duplicate in other letter case, reserved characters, an empty host', async () => {
  const { page, errors, close } = await openDialog();
  try {
    await page.click('.rm .dlg-actions .btn-primary:text-is("Add connection")');
    await fillForm(page, { Name: 'BOX', Host: '127.0.0.1', Port: String(port), Username: USER, Password: FORM_ONLY });
    for (const [name, host_, text] of [
      ['BOX', '127.0.0.1', 'A connection with this name already exists'],
      ['my box', '127.0.0.1', 'Connection name is empty, too long, or has invalid characters'],
      ['a/b', '127.0.0.1', 'Connection name is empty, too long, or has invalid characters'],
      ['lab', '   ', 'Host address cannot be empty'],
    ]) {
      await fillForm(page, { Name: name, Host: host_ });
      await footer(page, 'Save').click();
      await noteIs(page, text);
      assert.equal(await page.textContent('.rm .dlg-title'), 'Add connection');
    }
    await page.screenshot({ path: artifact('remote-refused-en-dark.png') });
    assert.deepEqual(readState(host).remoteConns.map((c) => c.name), ['box']);
    // The typed password went nowhere: no second credential item exists.
    const id = readState(host).remoteConns[0].id;
    assert.equal(savedPassword(id), PASSWORD);

    // Escape ends the dialog from the form, dropping what was typed.
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.dlg .rm', { state: 'detached' });
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a changed host key fails the test and records nothing', async () => {
  const fp = fingerprintOf(keys.first);
  stopServer();
  startServer(keys.second);
  const { page, errors, close } = await openDialog();
  try {
    await page.click('.rm-row button:text-is("Edit connection")');
    await field(page, 'Password (leave empty to keep)').fill(PASSWORD);
    await runTest(page);
    assert.equal(await note(page).textContent(), HOST_KEY_CHANGED);
    await assertTone(page, 'err');
    assert.equal(readState(host).remoteConns[0].knownHostKey, fp);
    await page.screenshot({ path: artifact('remote-host-key-changed-en-dark.png') });
    assert.deepEqual(errors, []);
  } finally {
    await close();
    stopServer();
    startServer(keys.first);
  }
});

test('deleting asks first, then removes the record and its saved password', async () => {
  const id = readState(host).remoteConns[0].id;
  const { page, errors, close } = await openDialog();
  try {
    await page.click('.rm-row button.btn-danger');
    assert.equal(await note(page).textContent(), 'Delete connection box? Its saved password will also be removed.');
    await page.screenshot({ path: artifact('remote-delete-en-dark.png') });
    await footer(page, 'Cancel').click();
    assert.equal(await page.locator('.rm-row').count(), 1);
    assert.equal(savedPassword(id), PASSWORD);

    await page.click('.rm-row button.btn-danger');
    await page.click('.rm .dlg-actions button.btn-danger');
    await noteIs(page, 'No connections yet — add an SFTP server');
    assert.deepEqual(readState(host).remoteConns, []);
    assert.equal(savedPassword(id), null);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('no password is in any file the host wrote: the state, its log, the operation log', () => {
  const everything = realpathSync(host.home);
  assert.deepEqual(filesHolding(everything, PASSWORD), []);
  assert.deepEqual(filesHolding(everything, FORM_ONLY), []);
  // The logs were written, so the search above looked at them.
  const logs = join(host.env.XDG_STATE_HOME, 'com.tarnwick.app', 'logs');
  assert.ok(readdirSync(logs).length > 0);
});
