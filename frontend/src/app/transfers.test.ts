import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeTransport, type FakeTransport } from '../test/fakeTransport';
import { crossPaneTransfer, dropOnPane, type PaneReach } from './transfers';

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

interface FakePane {
  cwd: string;
  selected: string[];
  refreshed: number;
}
const pane = (cwd: string, selected: string[] = []): FakePane => ({ cwd, selected, refreshed: 0 });

/** Mounted panes by id, as the store's pane actions reach them. */
class Panes implements PaneReach {
  readonly by = new Map<number, FakePane>();
  set(id: number, p: FakePane | null) {
    if (p) this.by.set(id, p);
    else this.by.delete(id);
  }
  ids = () => [...this.by.keys()].sort((a, b) => a - b);
  listFolder = (id: number) => this.by.get(id)?.cwd ?? '';
  selectedPaths = (id: number) => [...(this.by.get(id)?.selected ?? [])];
  refresh = (id: number) => void (this.by.get(id) && this.by.get(id)!.refreshed++);
  showing = (...folders: string[]) => this.ids().filter((id) => folders.some((f) => f.toLowerCase() === this.listFolder(id).toLowerCase()));
}

describe('a drop between panes', () => {
  it('copies onto another drive item by item, counts the failure and refreshes both sides', async () => {
    const registry = new Panes();
    const [src, dest, other] = [pane('C:\\Src'), pane('D:\\Dest'), pane('c:\\src')];
    registry.set(0, src);
    registry.set(1, dest);
    registry.set(2, other);
    const notes: string[] = [];
    await dropOnPane(registry, 'D:\\Dest', { paths: ['C:\\Src\\a', 'C:\\Src\\b', 'C:\\Src\\c'], fromPath: 'C:\\Src' }, 1, (t) =>
      notes.push(t),
    );
    expect(fake.argsOf('fs_transfer')).toEqual(
      ['a', 'b', 'c'].map((n) => ({ args: { action: 'copy', src: `C:\\Src\\${n}`, destDir: 'D:\\Dest', overwrite: false } })),
    );
    expect(notes).toEqual(['Copied 2 item(s) · Operation failed ×1']);
    expect([src, dest, other].map((p) => p.refreshed)).toEqual([1, 1, 1]);
  });

  it('moves within one drive', async () => {
    const registry = new Panes();
    const notes: string[] = [];
    await dropOnPane(registry, 'c:\\b', { paths: ['C:\\a\\x'], fromPath: 'C:\\a' }, 0, (t) => notes.push(t));
    expect(fake.argsOf('fs_transfer')[0]).toMatchObject({ args: { action: 'move' } });
    expect(notes).toEqual(['Cut 1 item(s)']);
  });
});

describe('the cross-pane keys', () => {
  it('need a selection in the active pane and a folder in the other', () => {
    const registry = new Panes();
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

  it('F6 moves the selection into the mounted pane with the lowest other id', async () => {
    const registry = new Panes();
    const [a, b, c] = [pane('/a', ['/a/x', '/a/y']), pane('/b'), pane('/c')];
    registry.set(2, c);
    registry.set(1, a);
    registry.set(0, b);
    const notes: string[] = [];
    expect(crossPaneTransfer(registry, 1, 'F6', (t) => notes.push(t))).toBe(true);
    await vi.waitFor(() => expect(notes).toHaveLength(1));
    expect(fake.argsOf('fs_transfer').map((x) => (x.args as { destDir: string }).destDir)).toEqual(['/b', '/b']);
    expect(notes).toEqual(['Cut 1 item(s) · Operation failed ×1']);
    expect([a, b, c].map((p) => p.refreshed)).toEqual([1, 1, 0]);
  });
});
