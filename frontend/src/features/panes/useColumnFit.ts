// The widths of a details list's columns: each column after the name needs
// the width of its widest text (measured in the list's own font), and the
// pane's room is shared by fitColumns. Until the texts are measured, and
// where nothing can be measured, the columns keep their natural widths.
import { useLayoutEffect, useMemo, useState, type RefObject } from 'react';
import type { Entry } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { CELL_PAD, COLUMNS, NAME_MIN_WIDTH, columnHeader, fitColumns, type ColumnFit, type ColumnName } from './columns';

const DIGITS = '0123456789';
const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
// The shapes formatSize writes a number in, from its digits and rounding.
const SIZE_SHAPES = ['d', 'dd', 'ddd', 'dddd', 'd.d', 'dd.d', 'ddd.d'];

/** Which of SIZE_SHAPES formatSize gives a value of a unit above bytes, without writing it. */
function shapeOf(value: number): number {
  if (value < 9.95) return 4;
  if (value < 99.95) return 5;
  if (value < 100) return 6;
  return Math.round(value) < 1000 ? 2 : 3;
}

/** The shapes of the files' sizes as the size column writes them, each once. */
export function sizeShapes(entries: readonly Entry[]): Sample[] {
  const seen = new Set<number>();
  for (const e of entries) {
    if (e.isDir) continue;
    let value = e.size;
    if (value < 1024) {
      seen.add(value < 10 ? 0 : value < 100 ? 1 : value < 1000 ? 2 : 3);
      continue;
    }
    let unit = 1;
    value /= 1024;
    while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
      value /= 1024;
      unit++;
    }
    seen.add(unit * SIZE_SHAPES.length + shapeOf(value));
  }
  return [...seen].map((k) => ({
    text: `${SIZE_SHAPES[k % SIZE_SHAPES.length]} ${SIZE_UNITS[Math.floor(k / SIZE_SHAPES.length)]}`,
    pattern: true,
  }));
}

/** The distinct extensions of the files, upper-cased as the type and extension columns show them. */
function extensions(entries: readonly Entry[]): string[] {
  const seen = new Set<string>();
  for (const e of entries) {
    if (e.isDir) continue;
    const dot = e.name.lastIndexOf('.');
    if (dot > 0 && dot < e.name.length - 1) seen.add(e.name.slice(dot + 1));
  }
  return [...new Set([...seen].map((x) => x.toUpperCase()))];
}

/** A text of a column: `d` in a pattern stands for the font's widest digit. */
interface Sample {
  text: string;
  pattern?: boolean;
}

const plain = (texts: string[]): Sample[] => texts.map((text) => ({ text }));

/** The texts a column may show: every one that varies by entry (types), patterns for sizes and times. */
function cellTexts(column: ColumnName, entries: readonly Entry[]): Sample[] {
  switch (column) {
    case 'size':
      return sizeShapes(entries);
    case 'mtime':
    case 'created':
      return [{ text: 'dddd-dd-dd dd:dd', pattern: true }, { text: '—' }];
    case 'type':
      return plain([translate('type.dir'), translate('type.file'), ...extensions(entries)]);
    case 'ext':
      return plain(extensions(entries));
    case 'attrs':
      return plain(['RH']);
  }
}

// Text widths by font and text, and each font's widest digit.
const widths = new Map<string, number>();
const widestDigit = new Map<string, string>();

/** Measures texts in the font of the sample element, on a probe that is gone after done(). */
// What decides a text's width; the shorthand `font` is empty in some engines
// when a variant it cannot express (tabular numbers) is set.
const FONT_PROPERTIES = [
  'fontStyle',
  'fontWeight',
  'fontSize',
  'fontFamily',
  'fontStretch',
  'fontVariantNumeric',
  'letterSpacing',
] as const;

function measurer(sample: Element) {
  const style = getComputedStyle(sample);
  const font = FONT_PROPERTIES.map((p) => style[p]).join('|');
  let probe: HTMLSpanElement | null = null;
  const raw = (text: string) => {
    const key = `${font}|${text}`;
    let w = widths.get(key);
    if (w === undefined) {
      if (!probe) {
        probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden;white-space:pre';
        for (const p of FONT_PROPERTIES) probe.style[p] = style[p];
        document.body.append(probe);
      }
      probe.textContent = text;
      w = probe.getBoundingClientRect().width;
      widths.set(key, w);
    }
    return w;
  };
  const width = ({ text, pattern }: Sample) => {
    if (!pattern) return raw(text);
    let digit = widestDigit.get(font);
    if (digit === undefined) {
      digit = [...DIGITS].reduce((best, d) => (raw(d) > raw(best) ? d : best), '0');
      widestDigit.set(font, digit);
    }
    return raw(text.replace(/d/g, digit));
  };
  return { width, done: () => probe?.remove() };
}

interface Inputs {
  table: RefObject<HTMLTableElement | null>;
  columns: readonly ColumnName[];
  entries: readonly Entry[];
  lang: string;
  /** The list area's inner width; 0 while unknown. */
  room: number;
}

export function useColumnFit({ table, columns, entries, lang, room }: Inputs): ColumnFit {
  // The least widths count only where the natural ones leave the name too
  // little room (fitColumns): a wider list reads and measures no text.
  const tight = room > 0 && room - columns.reduce((w, c) => w + COLUMNS[c].width, 0) < NAME_MIN_WIDTH;
  // translate() reads the current language: the texts change with it.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const texts = useMemo(() => (tight ? columns.map((c) => cellTexts(c, entries)) : null), [columns, entries, lang, tight]);
  const [least, setLeast] = useState<readonly number[] | null>(null);

  useLayoutEffect(() => {
    if (!texts) return;
    const el = table.current;
    const head = el?.querySelector('thead th:last-child');
    if (!el || !head) return;
    // The cells' font where a row is drawn, else the header's in the cells' weight.
    const cell = el.querySelector('tbody tr.row > td:last-child');
    const cells = measurer(cell ?? head);
    const heads = measurer(head);
    try {
      const next = columns.map((c, i) => {
        const label = columnHeader(c, lang) + (COLUMNS[c].sortable ? ' ↑' : '');
        const text = Math.max(heads.width({ text: label }), ...texts[i].map(cells.width));
        return Math.ceil(text) + 2 * CELL_PAD;
      });
      setLeast((old) => (old && old.length === next.length && old.every((w, i) => w === next[i]) ? old : next));
    } finally {
      cells.done();
      heads.done();
    }
  }, [table, columns, texts, lang]);

  return useMemo(() => {
    const rooms = columns.map((c, i) => ({ natural: COLUMNS[c].width, least: least?.[i] || COLUMNS[c].width }));
    if (room <= 0) return { name: 0, widths: rooms.map((r) => r.natural) };
    return fitColumns(room, rooms);
  }, [columns, least, room]);
}
