import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { PaneRegistry, type PaneApi } from '../stores/panes';
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport';
import { crossPaneTransfer, dropOnPane } from './transfers';

let fake: FakeTransport;
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  // The second of every three transfers fails.
  let n = 0;
  fake = installFakeTransport(async (cmd) => {
    if (cmd === 'fs_transfer' && ++n % 3 === 2) throw { code: 'destExists', message: 'destination already exists' };
    return { dest: 'x' };
  });
});
afterEach(() => {
  fake.uninstall();
  vi.restoreAllMocks();
});

function pane(cwd: string, selected: string[] = []): PaneApi & { refresh: Mock<() => void> } {
  return { navigate: vi.fn(), refresh: vi.fn<() => void>(), getCwd: () => cwd, getSelectedPaths: () => selected };
}

describe('a drop between panes', () => {
  it('copies onto another drive item by item, counts the failure and refreshes both sides', async () => {
    const registry = new PaneRegistry();
    const [src, dest, other] = [pane('C:\\Src'), pane('D:\\Dest'), pane('c:\\src')];
    registry.set(0, src);
    registry.set(1, dest);
    registry.set(2, other);
    const notes: string[] = [];
    await dropOnPane(registry, 'D:\\Dest', { paths: ['C:\\Src\\a', 'C:\\Src\\b', 'C:\\Src\\c'], fromPath: 'C:\\Src' }, 1, (t) => notes.push(t));
    expect(fake.argsOf('fs_transfer')).toEqual(
      ['a', 'b', 'c'].map((n) => ({ args: { action: 'copy', src: `C:\\Src\\${n}`, destDir: 'D:\\Dest', overwrite: false } })),
    );
    expect(notes).toEqual(['Copied 2 item(s) · Operation failed ×1']);
    expect([src.refresh, dest.refresh, other.refresh].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
  });

  it('moves within one drive', async () => {
    const registry = new PaneRegistry();
    const notes: string[] = [];
    await dropOnPane(registry, 'c:\\b', { paths: ['C:\\a\\x'], fromPath: 'C:\\a' }, 0, (t) => notes.push(t));
    expect(fake.argsOf('fs_transfer')[0]).toMatchObject({ args: { action: 'move' } });
    expect(notes).toEqual(['Cut 1 item(s)']);
  });
});

describe('the cross-pane keys', () => {
  it('need a selection in the active pane and a folder in the other', () => {
    const registry = new PaneRegistry();
    registry.set(0, pane('/a'));
    registry.set(1, pane('/b'));
    expect(crossPaneTransfer(registry, 0, 'F5', () => {})).toBe(false);
    registry.set(0, pane('/a', ['/a/x']));
    registry.set(1, pane(''));
    expect(crossPaneTransfer(registry, 0, 'F5', () => {})).toBe(false);
    registry.set(1, null);
    expect(crossPaneTransfer(registry, 0, 'F5', () => {})).toBe(false);
    expect(fake.calls).toEqual([]);
  });

  it('F6 moves the selection into the registered pane with the lowest other index', async () => {
    const registry = new PaneRegistry();
    const [a, b, c] = [pane('/a', ['/a/x', '/a/y']), pane('/b'), pane('/c')];
    registry.set(2, c);
    registry.set(1, a);
    registry.set(0, b);
    const notes: string[] = [];
    expect(crossPaneTransfer(registry, 1, 'F6', (t) => notes.push(t))).toBe(true);
    await vi.waitFor(() => expect(notes).toHaveLength(1));
    expect(fake.argsOf('fs_transfer').map((x) => (x.args as { destDir: string }).destDir)).toEqual(['/b', '/b']);
    expect(notes).toEqual(['Cut 1 item(s) · Operation failed ×1']);
    expect([a.refresh.mock.calls.length, b.refresh.mock.calls.length, c.refresh.mock.calls.length]).toEqual([1, 1, 0]);
  });
});
