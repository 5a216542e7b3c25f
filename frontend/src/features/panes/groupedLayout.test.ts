import { describe, expect, it } from 'vitest';
import { entryBox, groupedLayout, groupedWindow } from './groupedLayout';

// Three buckets of 3, 100 and 2 entries, in the order the pane shows them.
const buckets = [
  { key: 'a', label: 'A', entries: [0, 1, 2] },
  { key: 'b', label: 'B', entries: Array.from({ length: 100 }, (_, i) => 3 + i) },
  { key: 'c', label: 'C', entries: [103, 104] },
];
const rows = { headHeight: 28, lineHeight: 30, perLine: 1, gap: 0 };
const tiles = { headHeight: 26, lineHeight: 96, perLine: 4, gap: 8 };

/** What a window draws, as [key, head, from, to] with its two pads. */
const drawn = (w: ReturnType<typeof groupedWindow>) => [
  w.padTop,
  w.sections.map((d) => [d.section.key, d.head, d.from, d.to]),
  w.padBottom,
];

describe('groupedLayout', () => {
  it('stacks each head and its lines; a collapsed bucket is its head alone', () => {
    const l = groupedLayout(buckets, new Set(['c']), 105, rows);
    expect(l.sections.map((s) => [s.top, s.linesTop, s.lines, s.bottom, s.firstLine])).toEqual([
      [0, 28, 3, 118, 0],
      [118, 146, 100, 3146, 4],
      [3146, 3174, 0, 3174, 105],
    ]);
    expect([l.totalHeight, l.totalLines]).toEqual([3174, 106]);
    const t = groupedLayout(buckets, new Set(), 105, tiles);
    expect(t.sections.map((s) => [s.top, s.linesTop, s.lines, s.bottom])).toEqual([
      [0, 34, 1, 138],
      [138, 172, 25, 2580],
      [2580, 2614, 1, 2718],
    ]);
  });

  it('draws the lines in view and the overscan, with pads of the rest', () => {
    const l = groupedLayout(buckets, new Set(), 105, rows);
    const total = l.totalHeight;
    expect(drawn(groupedWindow(l, 0, 90, 2))).toEqual([
      0,
      [
        ['a', true, 0, 3],
        ['b', true, 0, 1],
      ],
      total - 176,
    ]);
    // Deep inside the long bucket: its head is not drawn.
    const w = groupedWindow(l, 146 + 50 * 30, 90, 2);
    expect(drawn(w)).toEqual([146 + 48 * 30, [['b', false, 48, 55]], total - (146 + 55 * 30)]);
    // At the end the last bucket is drawn whole.
    expect(drawn(groupedWindow(l, total - 60, 90, 2))).toEqual([
      146 + 99 * 30,
      [
        ['b', false, 99, 100],
        ['c', true, 0, 2],
      ],
      0,
    ]);
    // Drawn heights and pads always add up to the whole.
    for (const y of [0, 7, 117, 118, 146, 1000, 3000, total, total + 500]) {
      const v = groupedWindow(l, y, 300, 8);
      const lines = v.sections.reduce((n, d) => n + (d.head ? 28 : 0) + (d.to - d.from) * 30, 0);
      expect(v.padTop + lines + v.padBottom).toBe(total);
    }
  });

  it('places each entry on its line; an entry of a collapsed bucket has none', () => {
    const l = groupedLayout(buckets, new Set(['a']), 105, tiles);
    expect(entryBox(l, 1)).toBe(null);
    // The collapsed head, then the next head and the gap above its tiles.
    expect(entryBox(l, 3)).toEqual({ top: 60, bottom: 156 });
    expect(entryBox(l, 3 + 9)).toEqual({ top: 60 + 2 * 96, bottom: 60 + 3 * 96 });
    expect(entryBox(groupedLayout([], new Set(), 0, rows), 0)).toBe(null);
  });
});
