// The details view: a table with a header that stays in view. Ungrouped, only
// the rows in view and a few either side are drawn, between two spacers.
import { memo, useRef } from 'react';
import type { Entry } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { poolSize, virtualWindow } from '../../lib/virtualWindow';
import { Icon } from '../../ui/Icon';
import { spacerRow } from '../../ui/SpacerRow';
import { COLUMNS, columnHeader, type ColumnName } from './columns';
import { groupedWindow } from './groupedLayout';
import { GroupToggle } from './GroupToggle';
import { RenameField } from './RenameField';
import { useFirstRow } from '../../hooks/useFirstRow';
import { useColumnFit } from './useColumnFit';
import { itemHandlers, type RenameState, type ViewProps } from './viewTypes';
import { shownText } from '../../lib/paths';

export const ROW_HEIGHT = 30;
export const ROW_OVERSCAN = 8;
/** A bucket's head row in the grouped view. */
export const GROUP_ROW_HEIGHT = 29;

export interface DetailsViewProps extends ViewProps {
  columns: ColumnName[];
  sortBy: string;
  sortDir: string;
  /** Sorts by a column; null while the pane shows no folder. */
  onSort: ((key: string) => void) | null;
  /**
   * Only the first rows read ahead are shown: the rows either side of the
   * view wait for the whole listing, so the first frame lays out only what
   * it shows.
   */
  headOnly?: boolean;
}

interface RowProps {
  entry: Entry;
  index: number;
  columns: ColumnName[];
  selected: boolean;
  color: string | null;
  lang: string;
  /** Set only on the row being renamed. */
  rename: RenameState | null;
}

const Row = memo(function Row({ entry, index, columns, selected, color, rename }: RowProps) {
  let cls = 'row';
  if (selected) cls += ' sel';
  if (entry.isHidden) cls += ' hidden-item';
  return (
    <tr className={cls} data-index={index} draggable={!rename}>
      <td className="cell-name">
        <Icon name={entry.isDir ? 'folder' : 'file'} size={16} className={entry.isDir ? 'ico-dir' : 'ico-file'} />
        {rename ? (
          <RenameField key={rename.path} text={rename.text} onCommit={rename.onCommit} onCancel={rename.onCancel} />
        ) : (
          <span className="name-text" style={color ? { color } : undefined}>
            {shownText(entry.name)}
          </span>
        )}
      </td>
      {columns.map((c) => (
        <td key={c} className={`col-${c}`}>
          {COLUMNS[c].text(entry)}
        </td>
      ))}
    </tr>
  );
});

function HeaderCell({
  name,
  label,
  sortable,
  sortBy,
  sortDir,
  onSort,
}: {
  name: string;
  label: string;
  sortable: boolean;
  sortBy: string;
  sortDir: string;
  onSort: ((key: string) => void) | null;
}) {
  const active = sortBy === name;
  return (
    <th className={`col-${name}`}>
      {sortable ? (
        <button type="button" className={active ? 'th-btn active' : 'th-btn'} onClick={() => onSort?.(name)}>
          {label}
          {active ? ` ${sortDir === 'desc' ? '↓' : '↑'}` : ''}
        </button>
      ) : (
        label
      )}
    </th>
  );
}

export function DetailsView(props: DetailsViewProps) {
  const { entries, colors, layout, collapsed, selected, columns, lang, scroller, viewport, rename } = props;
  const first = useFirstRow(scroller, ROW_HEIGHT, props.scrollEpoch);
  const span = columns.length + 1;
  const table = useRef<HTMLTableElement>(null);
  const fit = useColumnFit({ table, columns, entries, lang, room: viewport.width });

  const row = (i: number, key: string | number = entries[i].path) => (
    <Row
      key={key}
      entry={entries[i]}
      index={i}
      columns={columns}
      selected={selected.has(entries[i].path)}
      color={colors ? colors[i] : null}
      lang={lang}
      rename={rename && rename.path === entries[i].path ? rename : null}
    />
  );

  const spacer = (key: string, height: number) => spacerRow(key, height, span);
  const overscan = props.headOnly && viewport.height > 0 ? 0 : ROW_OVERSCAN;

  let body;
  if (layout) {
    // Grouped: the heads and rows in view and the overscan, between spacers.
    const w = groupedWindow(layout, first * ROW_HEIGHT, viewport.height, overscan);
    const rows = [spacer('pad-top', w.padTop)];
    for (const d of w.sections) {
      if (d.head)
        rows.push(
          <tr key={`g:${d.bucket.key}`} className="group-row">
            <td colSpan={span}>
              <GroupToggle bucket={d.bucket} collapsed={collapsed.has(d.bucket.key)} onToggle={props.onToggleBucket} />
            </td>
          </tr>,
        );
      for (let j = d.from; j < d.to; j++) rows.push(row(d.bucket.entries[j]));
    }
    rows.push(spacer('pad-bottom', w.padBottom));
    body = rows;
  } else {
    const w = virtualWindow({
      count: entries.length,
      rowHeight: ROW_HEIGHT,
      scrollTop: first * ROW_HEIGHT,
      viewportHeight: viewport.height,
      overscan,
    });
    // Rows are keyed by their slot in a pool as large as the window, so that
    // a row scrolled out is reused for the one scrolled in, not rebuilt (nor
    // the rows shown by the head when the whole listing takes its place).
    const pool = poolSize(viewport.height, ROW_HEIGHT, ROW_OVERSCAN);
    const rows = [];
    for (let i = w.start; i < w.end; i++) rows.push(row(i, i % pool));
    body = (
      <>
        {spacer('pad-top', w.padTop)}
        {rows}
        {spacer('pad-bottom', w.padBottom)}
      </>
    );
  }

  const handlers = itemHandlers(props);

  // The columns share the pane's width (useColumnFit); only a pane too
  // narrow for them all scrolls sideways. With no row to read, the header
  // shares the pane's width and never scrolls sideways.
  const sized = entries.length > 0;
  const minWidth = sized ? fit.widths.reduce((w, x) => w + x, fit.name) : undefined;
  return (
    <table ref={table} className="list" style={{ minWidth }}>
      <colgroup>
        <col className="col-name" />
        {columns.map((c, i) => (
          <col key={c} className={`col-${c}`} style={sized ? { width: fit.widths[i] } : undefined} />
        ))}
      </colgroup>
      <thead>
        <tr>
          <HeaderCell
            name="name"
            label={translate('col.name')}
            sortable
            sortBy={props.sortBy}
            sortDir={props.sortDir}
            onSort={props.onSort}
          />
          {columns.map((c) => (
            <HeaderCell
              key={c}
              name={c}
              label={columnHeader(c, lang)}
              sortable={COLUMNS[c].sortable}
              sortBy={props.sortBy}
              sortDir={props.sortDir}
              onSort={props.onSort}
            />
          ))}
        </tr>
      </thead>
      <tbody {...handlers}>{body}</tbody>
    </table>
  );
}
