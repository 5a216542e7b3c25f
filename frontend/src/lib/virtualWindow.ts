export interface WindowInput {
  count: number;
  rowHeight: number;
  scrollTop: number;
  viewportHeight: number;
  overscan?: number;
}

export interface RowWindow {
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
  totalHeight: number;
}

/**
 * The rows to draw for a scroll position: rows start..end (end excluded)
 * between spacers of padTop and padBottom, overscan rows on either side.
 */
export function virtualWindow({ count, rowHeight, scrollTop, viewportHeight, overscan }: WindowInput): RowWindow {
  if (!(count > 0) || !(rowHeight > 0)) return { start: 0, end: 0, padTop: 0, padBottom: 0, totalHeight: 0 };
  const extra = Math.max(0, overscan ?? 0);
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const visible = Math.ceil(Math.max(0, viewportHeight) / rowHeight);
  const start = Math.min(count, Math.max(0, first - extra));
  const end = Math.min(count, first + visible + extra);
  return { start, end, padTop: start * rowHeight, padBottom: (count - end) * rowHeight, totalHeight: count * rowHeight };
}

/**
 * How many rows a window can hold at most (its view and the overscan on
 * either side): rows keyed by their slot in a pool this large are reused
 * as they scroll out and in, not rebuilt.
 */
export function poolSize(viewportHeight: number, rowHeight: number, overscan: number): number {
  return Math.ceil(Math.max(0, viewportHeight) / rowHeight) + 2 * overscan + 1;
}
