import { describe, expect, it } from 'vitest';
import type { Entry } from '../../api/types';
import { formatSize } from '../../lib/format';
import { fitColumns, NAME_FLOOR_WIDTH, NAME_MIN_WIDTH } from './columns';
import { sizeShapes } from './useColumnFit';

// Size, time and type as the details view has them by default.
const DEFAULT = [
  { natural: 84, least: 60 },
  { natural: 128, least: 120 },
  { natural: 72, least: 50 },
];

describe('fitColumns', () => {
  it.each([
    // room, name, widths
    [800, 516, [84, 128, 72]],
    // The name gives way first, to its minimum...
    [444, NAME_MIN_WIDTH, [84, 128, 72]],
    // ...then the others narrow by their share of what each can give (24, 8, 22 of 54).
    [417, NAME_MIN_WIDTH, [72, 124, 61]],
    [390, NAME_MIN_WIDTH, [60, 120, 50]],
    // ...then the name again, to its floor; below that the list is wider than the room.
    [300, NAME_FLOOR_WIDTH, [60, 120, 50]],
  ] as [number, number, number[]][])('%i px: name %i, the others %j', (room, name, widths) => {
    expect(fitColumns(room, DEFAULT)).toEqual({ name, widths });
  });

  it('fills the room exactly whenever the columns fit', () => {
    for (let room = NAME_MIN_WIDTH + 230; room <= 900; room += 7) {
      const fit = fitColumns(room, DEFAULT);
      expect(fit.name + fit.widths.reduce((a, b) => a + b, 0)).toBe(room);
      fit.widths.forEach((w, i) => expect(w).toBeGreaterThanOrEqual(DEFAULT[i].least));
    }
  });

  it('a column whose text needs more than its natural width keeps the natural width', () => {
    expect(fitColumns(300, [{ natural: 72, least: 140 }])).toEqual({ name: 228, widths: [72] });
  });
});

describe('sizeShapes', () => {
  const file = (size: number): Entry => ({
    name: 'f',
    path: '/f',
    isDir: false,
    isHidden: false,
    readonly: false,
    createdMs: 0,
    size,
    mtimeMs: 0,
  });
  it('gives the shape formatSize writes each size in, once', () => {
    const sizes = [
      0,
      9,
      10,
      99,
      100,
      999,
      1000,
      1023,
      1024,
      10188,
      10189,
      102348,
      102349,
      102399,
      102400,
      1023999,
      1048575,
      1048576,
      5e9,
      1024 ** 5,
      3 * 1024 ** 5,
    ];
    for (let s = 1; s < 1e13; s = Math.ceil(s * 1.37) + 1) sizes.push(s);
    const shapes = (list: number[]) => [...new Set(list.map((s) => formatSize(s).replace(/\d/g, 'd')))].sort();
    expect(
      sizeShapes(sizes.map(file))
        .map((s) => s.text)
        .sort(),
    ).toEqual(shapes(sizes));
    for (const s of sizes) expect(sizeShapes([file(s)]).map((x) => x.text)).toEqual(shapes([s]));
  });
  it('folders have no size', () => {
    expect(sizeShapes([{ ...file(5), isDir: true }])).toEqual([]);
  });
});
