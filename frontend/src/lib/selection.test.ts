import { describe, expect, it } from 'vitest';
import { clickSelection, NO_SELECTION } from './selection';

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
