// The columns view: one column per folder from the pane's folder down to
// the one opened last, side by side; each column draws the items in view.
import { useRef, type DragEvent, type MouseEvent } from 'react';
import type { ColorRule, Entry, Listing } from '../../api/types';
import { useElementSize } from '../../hooks/useElementSize';
import { useEndInView } from '../../hooks/useEndInView';
import { translate } from '../../i18n/i18n';
import { matchColorRule } from '../../lib/colorRules';
import { baseName, shownText } from '../../lib/paths';
import { virtualWindow } from '../../lib/virtualWindow';
import { Icon } from '../../ui/Icon';
import { RenameField } from './RenameField';
import type { ColumnsState } from './types';
import { useFirstRow } from '../../hooks/useFirstRow';
import type { RenameState } from './viewTypes';

export interface ColumnsViewProps {
  columns: ColumnsState;
  colorRules: readonly ColorRule[];
  selected: ReadonlySet<string>;
  /** A click on the head of column c. */
  onHead: (column: number) => void;
  onItemClick: (column: number, entry: Entry, e: MouseEvent) => void;
  onItemOpen: (entry: Entry) => void;
  onItemMenu: (column: number, entry: Entry, e: MouseEvent) => void;
  onItemDrag: (entry: Entry, e: DragEvent) => void;
  rename: RenameState | null;
}

export const COL_ITEM_HEIGHT = 26;
/** The space above the first item of a column's body. */
export const COL_PAD = 4;
const COL_OVERSCAN = 8;

interface ColumnProps extends Omit<ColumnsViewProps, 'columns'> {
  column: number;
  path: string;
  listing: Listing | undefined;
  active: boolean;
}

/** One column: its head and, of its items, those in view and a few either side. */
function Column(props: ColumnProps) {
  const { column: c, path, listing, active, colorRules, selected, onHead, onItemClick, onItemOpen, onItemMenu, onItemDrag, rename } = props;
  const body = useRef<HTMLDivElement>(null);
  const size = useElementSize(body);
  const first = useFirstRow(body, COL_ITEM_HEIGHT, path);
  const name = baseName(path) || path;
  const entries = listing?.entries ?? [];
  const w = virtualWindow({
    count: entries.length,
    rowHeight: COL_ITEM_HEIGHT,
    scrollTop: first * COL_ITEM_HEIGHT,
    viewportHeight: size.height,
    overscan: COL_OVERSCAN,
  });
  const items = [];
  for (let i = w.start; i < w.end; i++) {
    const entry = entries[i];
    const color = colorRules.length ? matchColorRule(entry, colorRules) : null;
    let cls = 'col-item';
    if (entry.isDir) cls += ' dir';
    if (selected.has(entry.path)) cls += ' sel';
    const renaming = rename?.path === entry.path && rename.column === c;
    items.push(
      <div
        key={entry.path}
        className={cls}
        title={shownText(entry.name)}
        draggable={!renaming}
        onClick={(e) => onItemClick(c, entry, e)}
        onDoubleClick={() => onItemOpen(entry)}
        onContextMenu={(e) => onItemMenu(c, entry, e)}
        onDragStart={(e) => onItemDrag(entry, e)}
      >
        <Icon name={entry.isDir ? 'folder' : 'file'} size={14} className={entry.isDir ? 'ico-dir' : 'ico-file'} />
        {renaming && rename ? (
          <RenameField key={rename.path} text={rename.text} onCommit={rename.onCommit} onCancel={rename.onCancel} />
        ) : (
          <span className="col-item-name" style={color ? { color } : undefined}>
            {shownText(entry.name)}
          </span>
        )}
      </div>,
    );
  }
  return (
    <div className={active ? 'col active' : 'col'}>
      <button type="button" className="col-head" title={path} onClick={() => onHead(c)}>
        <span className="col-head-name">
          <bdi>{name}</bdi>
        </span>
        <span className="col-head-count">{listing ? listing.entries.length : '…'}</span>
      </button>
      <div className="col-body" ref={body}>
        {!listing ? (
          <div className="col-note">…</div>
        ) : entries.length === 0 ? (
          <div className="col-note">{translate('empty.dir')}</div>
        ) : (
          <div className="col-items" style={{ paddingTop: w.padTop, paddingBottom: w.padBottom }}>
            {items}
          </div>
        )}
      </div>
    </div>
  );
}

export function ColumnsView(props: ColumnsViewProps) {
  const { columns, ...rest } = props;
  const last = columns.paths.length - 1;
  // The column opened last, the active one, stays in view.
  const wrap = useRef<HTMLDivElement>(null);
  useEndInView(wrap, columns.paths.join('\n'));
  return (
    <div ref={wrap} className="columns-wrap">
      {columns.paths.map((path, c) => (
        <Column
          key={`${c}:${path}`}
          {...rest}
          column={c}
          path={path}
          listing={Object.prototype.hasOwnProperty.call(columns.cache, path) ? columns.cache[path] : undefined}
          active={c === last}
        />
      ))}
    </div>
  );
}
