// The details view's columns: their headers (a table of their own, not the
// dictionary), whether they sort, and the text of each cell.
import type { Entry } from '../../api/types';
import { formatSize, formatTime, typeLabel } from '../../lib/format';
import { extensionOf } from '../../lib/groupEntries';

export type ColumnName = 'size' | 'mtime' | 'created' | 'type' | 'ext' | 'attrs';

interface ColumnSpec {
  zh: string;
  en: string;
  sortable: boolean;
  /** Pixels, while the pane has room for the name besides. */
  width: number;
  text(e: Entry): string;
}

export const COLUMNS: Record<ColumnName, ColumnSpec> = {
  size: { zh: '大小', en: 'Size', sortable: true, width: 84, text: (e) => (e.isDir ? '' : formatSize(e.size)) },
  mtime: { zh: '修改时间', en: 'Modified', sortable: true, width: 128, text: (e) => formatTime(e.mtimeMs) },
  created: { zh: '创建时间', en: 'Created', sortable: false, width: 128, text: (e) => (e.createdMs ? formatTime(e.createdMs) : '—') },
  type: { zh: '类型', en: 'Type', sortable: true, width: 72, text: (e) => typeLabel(e) },
  ext: { zh: '扩展名', en: 'Ext', sortable: false, width: 60, text: (e) => extensionOf(e.name).toUpperCase() },
  attrs: { zh: '属性', en: 'Attrs', sortable: false, width: 52, text: (e) => `${e.readonly ? 'R' : ''}${e.isHidden ? 'H' : ''}` },
};

/** The name column gives way first, down to this (about 20 characters). */
export const NAME_MIN_WIDTH = 160;
/** Below this the name column gives way no further: a narrower pane scrolls sideways. */
export const NAME_FLOOR_WIDTH = 96;
/** Each side of a cell of the columns after the name. */
export const CELL_PAD = 6;

export interface ColumnRoom {
  /** The width the column takes when there is room. */
  natural: number;
  /** The least width that still shows its widest text whole. */
  least: number;
}

export interface ColumnFit {
  name: number;
  /** The widths of the columns after the name, in their order. */
  widths: number[];
}

/**
 * Shares a list's width between the name and the other columns: the name
 * column gives way first, down to NAME_MIN_WIDTH; then the others narrow
 * towards the least width their texts need, each by its share of what it
 * can give; then the name again, down to NAME_FLOOR_WIDTH. The widths are
 * whole pixels and add up to the room while it is enough.
 */
export function fitColumns(room: number, columns: readonly ColumnRoom[]): ColumnFit {
  const natural = columns.reduce((w, c) => w + c.natural, 0);
  if (room - natural >= NAME_MIN_WIDTH) return { name: room - natural, widths: columns.map((c) => c.natural) };
  const least = columns.reduce((w, c) => w + Math.min(c.least, c.natural), 0);
  const spare = room - NAME_MIN_WIDTH - least;
  if (spare < 0) {
    const widths = columns.map((c) => Math.min(c.least, c.natural));
    return { name: Math.max(NAME_FLOOR_WIDTH, room - least), widths };
  }
  const give = natural - least;
  const widths = columns.map((c) => {
    const low = Math.min(c.least, c.natural);
    return give > 0 ? Math.floor(low + ((c.natural - low) * spare) / give) : c.natural;
  });
  return { name: room - widths.reduce((w, x) => w + x, 0), widths };
}

export const DEFAULT_COLUMNS: ColumnName[] = ['size', 'mtime', 'type'];

const isColumn = (c: unknown): c is ColumnName => typeof c === 'string' && Object.prototype.hasOwnProperty.call(COLUMNS, c);

/** The preferences' columns in their order, the default three when none is given. */
export function visibleColumns(columns: readonly unknown[] | null | undefined): ColumnName[] {
  const known = (columns ?? []).filter(isColumn);
  return known.length ? known : DEFAULT_COLUMNS;
}

export function columnHeader(column: ColumnName, lang: string): string {
  return lang === 'zh' ? COLUMNS[column].zh : COLUMNS[column].en;
}
