// The columns view: one column per folder from the pane's folder down to
// the one opened last, side by side.
import type { DragEvent, MouseEvent } from 'react';
import type { ColorRule, Entry } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { matchColorRule } from '../../lib/colorRules';
import { baseName, shownText } from '../../lib/paths';
import { Icon } from '../../ui/Icon';
import { RenameField } from './RenameField';
import type { ColumnsState } from './types';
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

export function ColumnsView(props: ColumnsViewProps) {
  const { columns, colorRules, selected, onHead, onItemClick, onItemOpen, onItemMenu, onItemDrag, rename } = props;
  const last = columns.paths.length - 1;
  return (
    <div className="columns-wrap">
      {columns.paths.map((path, c) => {
        const listing = Object.prototype.hasOwnProperty.call(columns.cache, path) ? columns.cache[path] : undefined;
        const name = baseName(path) || path;
        return (
          <div key={`${c}:${path}`} className={c === last ? 'col active' : 'col'}>
            <button type="button" className="col-head" title={path} onClick={() => onHead(c)}>
              <span className="col-head-name">
                <bdi>{name}</bdi>
              </span>
              <span className="col-head-count">{listing ? listing.entries.length : '…'}</span>
            </button>
            <div className="col-body">
              {!listing ? (
                <div className="col-note">…</div>
              ) : listing.entries.length === 0 ? (
                <div className="col-note">{translate('empty.dir')}</div>
              ) : (
                listing.entries.map((entry) => {
                  const color = colorRules.length ? matchColorRule(entry, colorRules) : null;
                  let cls = 'col-item';
                  if (entry.isDir) cls += ' dir';
                  if (selected.has(entry.path)) cls += ' sel';
                  const renaming = rename?.path === entry.path && rename.column === c;
                  return (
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
                    </div>
                  );
                })
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}
