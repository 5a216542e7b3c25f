import { describe, expect, it } from 'vitest';
import { virtualWindow } from './virtualWindow';

describe('virtualWindow', () => {
  const none = { start: 0, end: 0, padTop: 0, padBottom: 0, totalHeight: 0 };
  it.each([
    [
      'the middle of a list',
      { count: 100, rowHeight: 30, scrollTop: 300, viewportHeight: 600, overscan: 8 },
      { start: 2, end: 38, padTop: 60, padBottom: 1860, totalHeight: 3000 },
    ],
    [
      'the top, overscan cut at 0',
      { count: 100, rowHeight: 30, scrollTop: 0, viewportHeight: 600, overscan: 8 },
      { start: 0, end: 28, padTop: 0, padBottom: 2160, totalHeight: 3000 },
    ],
    [
      'the end, overscan cut at count',
      { count: 100, rowHeight: 30, scrollTop: 2900, viewportHeight: 600, overscan: 8 },
      { start: 88, end: 100, padTop: 2640, padBottom: 0, totalHeight: 3000 },
    ],
    [
      'past the end',
      { count: 10, rowHeight: 20, scrollTop: 5000, viewportHeight: 100 },
      { start: 10, end: 10, padTop: 200, padBottom: 0, totalHeight: 200 },
    ],
    [
      'a partial row counts as visible',
      { count: 50, rowHeight: 30, scrollTop: 45, viewportHeight: 61 },
      { start: 1, end: 4, padTop: 30, padBottom: 1380, totalHeight: 1500 },
    ],
    [
      'negative scroll, overscan and viewport',
      { count: 50, rowHeight: 30, scrollTop: -90, viewportHeight: -5, overscan: -3 },
      { start: 0, end: 0, padTop: 0, padBottom: 1500, totalHeight: 1500 },
    ],
    ['no rows', { count: 0, rowHeight: 30, scrollTop: 0, viewportHeight: 600 }, none],
    ['no row height', { count: 10, rowHeight: 0, scrollTop: 0, viewportHeight: 600 }, none],
    ['negative count', { count: -1, rowHeight: 30, scrollTop: 0, viewportHeight: 600 }, none],
  ])('%s', (_name, input, want) => {
    expect(virtualWindow(input)).toEqual(want);
  });
});
