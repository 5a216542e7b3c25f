import { describe, expect, it } from 'vitest';
import { clickSelection, dropPaths, NO_SELECTION, rightClickSelection, selectAll, selectedInShownOrder } from './selection';

const shown = ['/a', '/b', '/c', '/d'].map((path) => ({ path }));
const plain = { shiftKey: false, ctrlKey: false, metaKey: false };

describe('clickSelection', () => {
  it('a plain click selects only the entry; Ctrl toggles; Shift takes the range from the anchor', () => {
    let sel = clickSelection(NO_SELECTION, '/b', 1, shown, plain);
    expect(sel).toEqual({ paths: ['/b'], anchor: 1 });
    sel = clickSelection(sel, '/d', 3, shown, { ...plain, ctrlKey: true });
    expect(sel).toEqual({ paths: ['/b', '/d'], anchor: 3 });
    sel = clickSelection(sel, '/a', 0, shown, { ...plain, shiftKey: true });
    expect(sel).toEqual({ paths: ['/a', '/b', '/c', '/d'], anchor: 3 });
    sel = clickSelection(sel, '/c', 2, shown, { ...plain, metaKey: true });
    expect(sel).toEqual({ paths: ['/a', '/b', '/d'], anchor: 2 });
  });

  it('Shift without an anchor is a plain click', () => {
    expect(clickSelection(NO_SELECTION, '/c', 2, shown, { ...plain, shiftKey: true })).toEqual({ paths: ['/c'], anchor: 2 });
  });
});

describe('selection helpers', () => {
  it('select all drops the anchor; a right-click keeps a selection it lands in; shown order', () => {
    expect(selectAll(shown)).toEqual({ paths: ['/a', '/b', '/c', '/d'], anchor: -1 });
    const sel = { paths: ['/c', '/a'], anchor: 0 };
    expect(rightClickSelection(sel, '/a', 0)).toBe(sel);
    expect(rightClickSelection(sel, '/d', 3)).toEqual({ paths: ['/d'], anchor: 3 });
    expect(selectedInShownOrder({ paths: ['/d', '/gone', '/b'], anchor: -1 }, shown)).toEqual([{ path: '/b' }, { path: '/d' }]);
  });
});

describe('dropPaths', () => {
  it.each([
    ['nothing gone keeps the very selection', ['/x'], null],
    ['some gone keeps the rest and the anchor', ['/b'], { paths: ['/a', '/d'], anchor: 3 }],
    ['all gone takes the anchor too', ['/a', '/b', '/d'], { paths: [], anchor: -1 }],
  ])('%s', (_, gone, want) => {
    const sel = { paths: ['/a', '/b', '/d'], anchor: 3 };
    const got = dropPaths(sel, new Set(gone));
    if (want === null) expect(got).toBe(sel);
    else expect(got).toEqual(want);
  });
});
