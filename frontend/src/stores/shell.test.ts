import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppState } from '../api/types';
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport';
import { pendingReplies, type Pending } from '../test/pending';
import { setLang } from '../i18n/i18n';
import { BASE_STATE } from '../test/settings';
import { DEFAULT_PREFS, ShellStore } from './shell';

const launcher = (id: string) => ({ id, name: id, program: id, args: [], scope: 'both', builtin: false, available: true, enabled: true });
const flush = () => new Promise((r) => setTimeout(r, 0));

let fake: FakeTransport;
let held: Pending;
let store: ShellStore;
let changes: number;

beforeEach(() => {
  held = pendingReplies(['quick_launch_detect_cmd', 'preview_cmd', 'state_prefs_cmd']);
  fake = installFakeTransport(held.answer);
  store = new ShellStore();
  changes = 0;
  store.subscribe(() => void changes++);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
  document.documentElement.classList.remove('light');
  setLang('en');
});

describe('the shell store', () => {
  it('a whole-state reply replaces the copy, never merged, and detects the launchers again; a failed detection keeps them', async () => {
    const first: AppState = { ...BASE_STATE, favorites: [{ path: '/a', name: 'a', addedAt: 1 }] };
    const second: AppState = { ...BASE_STATE, shelf: [] };
    store.replaceState(first);
    expect(store.get().state).toBe(first);
    held.of('quick_launch_detect_cmd')[0].resolve([launcher('x')]);
    await flush();
    expect(store.get().launchers.map((l) => l.id)).toEqual(['x']);

    store.replaceState(second);
    expect(store.get().state).toBe(second);
    expect(store.get().state?.favorites).toEqual([]);
    held.of('quick_launch_detect_cmd')[0].reject('no detection');
    await flush();
    expect(store.get().launchers.map((l) => l.id)).toEqual(['x']);
    expect(console.error).toHaveBeenCalledWith('ql detect failed', 'no detection');

    // Neither a non-object reply nor a list that is no list changes anything.
    const before = changes;
    store.replaceState(null as unknown as AppState);
    expect(fake.argsOf('quick_launch_detect_cmd')).toHaveLength(2);
    store.detectLaunchers();
    held.of('quick_launch_detect_cmd')[0].resolve({ not: 'a list' });
    await flush();
    expect([changes, store.get().state]).toEqual([before, second]);
  });

  it('the connection lists replace only the saved connections, and only of a copy there is', () => {
    const conns = [
      { id: 'c1', name: 'box', kind: 'sftp', host: 'h', port: 22, username: 'me', auth: 'password', keyPath: '', knownHostKey: '' },
    ];
    store.replaceRemoteConns(conns);
    expect(store.get().state).toBeNull();
    store.replaceState(BASE_STATE);
    store.replaceRemoteConns(conns);
    expect(store.get().state).toEqual({ ...BASE_STATE, remoteConns: conns });
  });

  it('a preference applies at once and sends only the change; a failure is the note and keeps the new value', async () => {
    store.changePrefs({ theme: 'light' });
    expect(store.get().prefs).toEqual({ ...DEFAULT_PREFS, theme: 'light' });
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(fake.argsOf('state_prefs_cmd')[0]).toMatchObject({ theme: 'light', lang: null });
    held.of('state_prefs_cmd')[0].reject('disk full');
    await flush();
    expect([store.get().note, store.get().prefs.theme]).toEqual(['Operation failed', 'light']);

    // The stored state at start-up goes over the copy where it has values.
    store.loadStored({ ...BASE_STATE, prefs: { ...BASE_STATE.prefs, lang: 'zh', theme: null as unknown as string } });
    expect([store.get().prefs.lang, store.get().prefs.theme]).toEqual(['zh', 'light']);
  });

  it('only the newest preview fills the dialog; a closed one stays closed; a failure is the note', async () => {
    store.openPreview('C:\\d\\old.txt');
    store.openPreview('C:\\d\\new.txt');
    const [old, recent] = held.of('preview_cmd');
    recent.resolve({ text: 'new', truncated: true, binary: false });
    old.resolve({ text: 'old', truncated: false, binary: false });
    await flush();
    expect(store.get().dialogs).toMatchObject({ preview: { name: 'new.txt', text: 'new', truncated: true }, previewBusy: false });

    store.openPreview('/d/gone.txt');
    store.closePreview();
    held.of('preview_cmd')[0].resolve({ text: 'late', truncated: false, binary: false });
    await flush();
    expect(store.get().dialogs).toMatchObject({ preview: null, previewBusy: false });

    store.openPreview('/d/bad.txt');
    held.of('preview_cmd')[0].reject({ code: 'notFound', message: 'path not found' });
    await flush();
    expect(store.get().dialogs.preview).toBeNull();
    expect(store.get().note).not.toBe('');
  });

  it('the same launchers or version again change nothing, so nothing re-renders for them', async () => {
    store.detectLaunchers();
    held.of('quick_launch_detect_cmd')[0].resolve([launcher('x')]);
    await flush();
    const list = store.get().launchers;
    const before = changes;
    store.detectLaunchers();
    held.of('quick_launch_detect_cmd')[0].resolve([launcher('x')]);
    await flush();
    expect(store.get().launchers).toBe(list);
    store.setVersion('1.2.3');
    store.setVersion('1.2.3');
    expect([changes - before, store.get().version]).toEqual([1, '1.2.3']);
  });
});
