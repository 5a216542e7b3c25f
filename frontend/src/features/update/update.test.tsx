import { act, useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateState } from '../../api/update';
import { useUpdater, type Updater } from '../../hooks/useUpdater';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill, pressEscape } from '../../test/dialog';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { render, type Rendered } from '../../test/render';
import { UpdateDialog, UpdateStatusButton, updateStatusText, useUpdateDialog } from '.';

beforeAll(installDialogPolyfill);

const base: UpdateState = { phase: 'idle', version: null, currentVersion: '0.1.0', percent: 0, error: null, notes: null };
const st = (patch: Partial<UpdateState>): UpdateState => ({ ...base, ...patch });

describe('updateStatusText', () => {
  afterEach(() => setLang('en'));
  it.each([
    [st({ phase: 'available', version: '0.2.0' }), 'Update available: 0.2.0', '发现新版本 0.2.0'],
    [st({ phase: 'available' }), 'Update available: ', '发现新版本 '],
    [st({ phase: 'downloading', percent: 41.5 }), 'Downloading update… 42%', '正在下载更新… 42%'],
    [st({ phase: 'downloading', percent: 130.2 }), 'Downloading update… 130%', '正在下载更新… 130%'],
    [st({ phase: 'ready', percent: 100 }), 'Update ready', '更新已就绪'],
    [st({ phase: 'error', error: 'HTTP 404' }), 'Update failed (HTTP 404)', '更新失败 HTTP 404'],
    [st({ phase: 'error' }), 'Update failed ()', '更新失败 '],
    [st({ phase: 'idle' }), '', ''],
    [st({ phase: 'unknown' }), '', ''],
  ])('%j', (state, en, zh) => {
    expect(updateStatusText(state)).toBe(en);
    setLang('zh');
    expect(updateStatusText(state)).toBe(zh);
  });
});

// The pieces as the application shell puts them together.
let hook: Updater;
function Shell() {
  hook = useUpdater();
  const dialog = useUpdateDialog(hook.state);
  const [note, setNote] = useState('');
  return (
    <div className="app">
      <UpdateStatusButton state={hook.state} dismissed={dialog.dismissed} onClick={dialog.reopen} />
      <span id="note">{note}</span>
      <UpdateDialog
        state={hook.state}
        open={dialog.open}
        onLater={dialog.later}
        onAccept={hook.acceptUpdate}
        onInstall={hook.install}
        onNote={setNote}
      />
    </div>
  );
}

let fake: FakeTransport;
let view: Rendered;
let backend: UpdateState;
let fail: Record<string, unknown>;

async function tick(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function event(state: UpdateState) {
  backend = state;
  await act(async () => fake.deliver('update-state', state));
  await tick();
}

const q = (sel: string) => view.container.querySelector<HTMLElement>(sel);
const dialog = () => view.container.querySelector('dialog')!;
const statusButton = () => q('.status-btn');
const button = (text: string) =>
  [...dialog().querySelectorAll<HTMLButtonElement>('.dlg-actions button')].find((b) => b.textContent === text)!;

beforeEach(async () => {
  vi.useFakeTimers();
  backend = base;
  fail = {};
  fake = installFakeTransport(async (cmd) => {
    if (cmd in fail) throw fail[cmd];
    if (cmd === 'update_state') return backend;
    if (cmd === 'update_check_now') return { status: 'up-to-date', version: null, currentVersion: '0.1.0', error: null };
    if (cmd === 'update_download_start') return (backend = st({ phase: 'downloading', version: backend.version }));
    return null;
  });
  view = render(<Shell />);
  await tick();
});

afterEach(() => {
  view.unmount();
  fake.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the update dialog', () => {
  it('reads the state once at start and shows nothing while idle', () => {
    expect(fake.argsOf('update_state')).toHaveLength(1);
    expect(hook.state).toEqual(base);
    expect(dialog().open).toBe(false);
    expect(statusButton()).toBeNull();
  });

  it('an offer opens it; Later closes it and leaves the status button; only another version reopens it', async () => {
    await event(st({ phase: 'available', version: '0.2.0', notes: 'Faster lists' }));
    expect(dialog().open).toBe(true);
    expect(q('.dlg-title')!.textContent).toBe('Update available: 0.2.0');
    expect(q('.up-notes')!.textContent).toBe('Faster lists');
    expect(statusButton()).toBeNull();

    button('Later').click();
    await tick();
    expect(dialog().open).toBe(false);
    expect(statusButton()!.textContent).toBe(' Update available: 0.2.0');
    expect(statusButton()!.title).toBe('Check for updates');

    await event(st({ phase: 'available', version: '0.2.0' }));
    expect(dialog().open).toBe(false);
    await event(st({ phase: 'available', version: '0.3.0' }));
    expect(dialog().open).toBe(true);
    expect(statusButton()).toBeNull();
  });

  it('the Later button of the header closes it too, and the status button reopens it', async () => {
    await event(st({ phase: 'available', version: '0.2.0' }));
    q('.dlg-head .btn')!.click();
    await tick();
    expect(dialog().open).toBe(false);
    statusButton()!.click();
    await tick();
    expect(dialog().open).toBe(true);
  });

  it('ignores Escape and backdrop clicks', async () => {
    await event(st({ phase: 'available', version: '0.2.0' }));
    pressEscape(button('Update Now'));
    pressEscape(button('Update Now'));
    dialog().click();
    await tick();
    expect(dialog().open).toBe(true);
    expect(statusButton()).toBeNull();
  });

  it('follows a download by the 400 ms poll, then shows the install button', async () => {
    await event(st({ phase: 'available', version: '0.2.0' }));
    button('Update Now').click();
    await tick();
    expect(fake.argsOf('update_download_start')).toHaveLength(1);
    await event(st({ phase: 'downloading', version: '0.2.0' }));
    const reads = fake.argsOf('update_state').length;

    backend = st({ phase: 'downloading', version: '0.2.0', percent: 37.4 });
    await tick(399);
    expect(fake.argsOf('update_state')).toHaveLength(reads);
    await tick(1);
    expect(q('.dlg-title')!.textContent).toBe('Downloading update… 37%');
    const bar = q('[role="progressbar"]')!;
    expect(bar.getAttribute('aria-valuenow')).toBe('37');
    expect(q('.up-progress-fill')!.style.width).toBe('37.4%');

    backend = st({ phase: 'downloading', version: '0.2.0', percent: 140.6 });
    await tick(400);
    expect(q('.dlg-title')!.textContent).toBe('Downloading update… 141%');
    expect(q('.up-progress-fill')!.style.width).toBe('100%');
    expect(bar.getAttribute('aria-valuenow')).toBe('141');

    await event(st({ phase: 'ready', version: '0.2.0', percent: 100 }));
    expect(q('.dlg-title')!.textContent).toBe('Update ready');
    const afterReady = fake.argsOf('update_state').length;
    await tick(2000);
    expect(fake.argsOf('update_state')).toHaveLength(afterReady);

    button('Install and Restart').click();
    await tick();
    expect(fake.argsOf('update_install')).toHaveLength(1);
    expect(q('#note')!.textContent).toBe('');
  });

  it('a reading still on its way when the download ended does not leave the page at downloading', async () => {
    await event(st({ phase: 'downloading', version: '0.2.0', percent: 10 }));
    // The event "ready" overtakes a reading that was answered before it.
    let answer!: (s: UpdateState) => void;
    const held = new Promise<UpdateState>((r) => (answer = r));
    fake.answer = async (cmd) => (cmd === 'update_state' ? held : null);
    await tick(400);
    await event(st({ phase: 'ready', version: '0.2.0', percent: 100 }));
    fake.answer = async () => backend;
    await act(async () => answer(st({ phase: 'downloading', version: '0.2.0', percent: 90 })));
    await tick();
    expect(q('.dlg-title')!.textContent).toBe('Downloading update… 90%');
    await tick(400);
    expect(q('.dlg-title')!.textContent).toBe('Update ready');
  });

  it('a failed download closes it, remembers the version and shows the failure in the status bar', async () => {
    await event(st({ phase: 'downloading', version: '0.2.0', percent: 50 }));
    await event(st({ phase: 'error', version: '0.2.0', error: 'signature mismatch' }));
    expect(dialog().open).toBe(false);
    expect(statusButton()!.textContent).toBe(' Update failed (signature mismatch)');
    // The same version offered again stays in the status bar.
    await event(st({ phase: 'available', version: '0.2.0' }));
    expect(dialog().open).toBe(false);
    expect(statusButton()!.textContent).toBe(' Update available: 0.2.0');
  });

  it('Update Now without an offer on the native side shows its plain message as the note', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await event(st({ phase: 'available', version: '0.2.0' }));
    fail.update_download_start = 'no available update to download';
    button('Update Now').click();
    await tick();
    expect(q('#note')!.textContent).toBe('no available update to download');
    expect(log).toHaveBeenCalledWith('update_download_start failed', 'no available update to download');
    // The poll started for the download is stopped again.
    const reads = fake.argsOf('update_state').length;
    await tick(1200);
    expect(fake.argsOf('update_state').length).toBe(reads + 0);
  });

  it('a failed installation shows its text as the note', async () => {
    await event(st({ phase: 'ready', version: '0.2.0', percent: 100 }));
    fail.update_install = 'no downloaded update to install';
    button('Install and Restart').click();
    await tick();
    expect(q('#note')!.textContent).toBe('no downloaded update to install');
    expect(dialog().open).toBe(true);
  });

  it('release notes and versions from outside are shown as text', async () => {
    await event(st({ phase: 'available', version: '<b>9</b>', notes: '<img src=x onerror="window.hacked=1">' }));
    expect(q('.up-notes')!.children).toHaveLength(0);
    expect(q('.up-notes')!.textContent).toBe('<img src=x onerror="window.hacked=1">');
    expect(q('.dlg-title')!.textContent).toBe('Update available: <b>9</b>');
    expect(view.container.querySelector('img, b')).toBeNull();
  });
});

describe('useUpdater', () => {
  it('checkNow reports checking, reads the state afterwards and passes the reply on', async () => {
    let answer!: (v: unknown) => void;
    fake.answer = async (cmd) => (cmd === 'update_check_now' ? new Promise((r) => (answer = r)) : backend);
    let result: Promise<unknown>;
    act(() => {
      result = hook.checkNow();
    });
    expect(hook.checking).toBe(true);
    const reads = fake.argsOf('update_state').length;
    backend = st({ phase: 'available', version: '0.2.0' });
    await act(async () => answer({ status: 'available', version: '0.2.0', currentVersion: '0.1.0', error: null }));
    await expect(result!).resolves.toMatchObject({ status: 'available' });
    expect(hook.checking).toBe(false);
    expect(fake.argsOf('update_state')).toHaveLength(reads + 1);
    expect(hook.state).toEqual(backend);
  });

  it('a rejected check reaches the caller and clears checking', async () => {
    fail.update_check_now = 'Command update_check_now not found';
    let result: Promise<unknown>;
    act(() => {
      result = hook.checkNow();
    });
    await act(async () => {
      await expect(result!).rejects.toBe('Command update_check_now not found');
    });
    expect(hook.checking).toBe(false);
  });

  it('a failed reading only writes to the console and keeps the copy', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await event(st({ phase: 'available', version: '0.2.0' }));
    fail.update_state = 'gone';
    await act(() => hook.checkNow());
    expect(log).toHaveBeenCalledWith('update_state invoke failed', 'gone');
    expect(hook.state?.phase).toBe('available');
  });

  it('ends the subscription and the poll when the page goes', async () => {
    await event(st({ phase: 'downloading', version: '0.2.0' }));
    view.unmount();
    const reads = fake.argsOf('update_state').length;
    await tick(2000);
    fake.deliver('update-state', st({ phase: 'ready' }));
    expect(fake.argsOf('update_state')).toHaveLength(reads);
    view = render(<div />);
  });
});
