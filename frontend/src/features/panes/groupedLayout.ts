// The geometry of a grouped view: each bucket is a head line followed, unless
// it is collapsed, by its lines of entries (one entry a line in the details
// view, a row of tiles in the icons view). Only the lines in view and an
// overscan either side are drawn, as in the ungrouped views.
import type { Bucket } from '../../lib/groupEntries';

export interface GroupedGeometry {
  headHeight: number;
  lineHeight: number;
  /** Entries on one line. */
  perLine: number;
  /** Space above and below a bucket's lines, when it has any. */
  gap: number;
}

export interface Section {
  key: string;
  /** Where the bucket's head starts. */
  top: number;
  /** Where its first line starts. */
  linesTop: number;
  /** Lines drawn: none while collapsed. */
  lines: number;
  /** Where the next bucket starts. */
  bottom: number;
  /** The index of its head among all lines. */
  firstLine: number;
}

export interface GroupedLayout {
  geometry: GroupedGeometry;
  sections: Section[];
  buckets: Bucket<number>[];
  totalHeight: number;
  totalLines: number;
  /** Of each shown entry: its bucket and its place in it, or -1 when it is in none. */
  bucketOf: Int32Array;
  slotOf: Int32Array;
}

export function groupedLayout(
  buckets: Bucket<number>[],
  collapsed: ReadonlySet<string>,
  count: number,
  geometry: GroupedGeometry,
): GroupedLayout {
  const { headHeight, lineHeight, perLine, gap } = geometry;
  const bucketOf = new Int32Array(count).fill(-1);
  const slotOf = new Int32Array(count).fill(-1);
  const sections: Section[] = [];
  let top = 0;
  let line = 0;
  buckets.forEach((b, k) => {
    b.entries.forEach((index, slot) => {
      bucketOf[index] = k;
      slotOf[index] = slot;
    });
    const lines = collapsed.has(b.key) ? 0 : Math.ceil(b.entries.length / perLine);
    const linesTop = top + headHeight + (lines ? gap : 0);
    const bottom = linesTop + lines * lineHeight + (lines ? gap : 0);
    sections.push({ key: b.key, top, linesTop, lines, bottom, firstLine: line });
    top = bottom;
    line += 1 + lines;
  });
  return { geometry, sections, buckets, totalHeight: top, totalLines: line, bucketOf, slotOf };
}

/** The line at a height: the bucket's head (-1) or one of its lines. */
function lineAt(layout: GroupedLayout, y: number): number {
  const { sections } = layout;
  let lo = 0;
  let hi = sections.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (sections[mid].top <= y) lo = mid;
    else hi = mid - 1;
  }
  const s = sections[lo];
  if (y < s.linesTop || s.lines === 0) return s.firstLine;
  const within = Math.min(s.lines - 1, Math.floor((y - s.linesTop) / layout.geometry.lineHeight));
  return s.firstLine + 1 + within;
}

export interface DrawnSection {
  section: Section;
  bucket: Bucket<number>;
  /** Whether its head is among the drawn lines. */
  head: boolean;
  /** Its lines drawn, from (included) to (excluded). */
  from: number;
  to: number;
}

export interface GroupedWindow {
  sections: DrawnSection[];
  /** The heights above the first and below the last drawn line. */
  padTop: number;
  padBottom: number;
}

/** The lines to draw at a scroll position: those in view and `overscan` more either side. */
export function groupedWindow(layout: GroupedLayout, scrollTop: number, viewportHeight: number, overscan: number): GroupedWindow {
  const { sections, totalLines, totalHeight } = layout;
  if (!sections.length) return { sections: [], padTop: 0, padBottom: 0 };
  const y = Math.min(Math.max(0, scrollTop), Math.max(0, totalHeight - 1));
  const first = Math.max(0, lineAt(layout, y) - overscan);
  const last = Math.min(totalLines - 1, lineAt(layout, Math.min(totalHeight - 1, y + Math.max(0, viewportHeight - 1))) + overscan);
  const drawn: DrawnSection[] = [];
  let padTop = 0;
  let bottom = 0;
  sections.forEach((s, k) => {
    const end = s.firstLine + s.lines;
    if (end < first || s.firstLine > last) return;
    const head = s.firstLine >= first;
    const from = Math.max(0, first - s.firstLine - 1);
    const to = Math.min(s.lines, last - s.firstLine);
    if (!drawn.length) padTop = head ? s.top : s.linesTop + from * layout.geometry.lineHeight;
    bottom = to === s.lines ? s.bottom : s.linesTop + to * layout.geometry.lineHeight;
    drawn.push({ section: s, bucket: layout.buckets[k], head, from, to });
  });
  return { sections: drawn, padTop, padBottom: totalHeight - bottom };
}

/** Where a shown entry's line starts and ends, or null while its bucket is collapsed. */
export function entryBox(layout: GroupedLayout, index: number): { top: number; bottom: number } | null {
  const k = layout.bucketOf[index];
  if (k === undefined || k < 0) return null;
  const s = layout.sections[k];
  if (!s.lines) return null;
  const top = s.linesTop + Math.floor(layout.slotOf[index] / layout.geometry.perLine) * layout.geometry.lineHeight;
  return { top, bottom: top + layout.geometry.lineHeight };
}
