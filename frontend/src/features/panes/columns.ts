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
  /** Pixels. */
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

/** The name column never gets narrower than this; a narrower pane scrolls sideways. */
export const NAME_MIN_WIDTH = 160;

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
