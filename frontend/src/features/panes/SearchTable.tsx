// The hits of a recursive name search, in place of the folder's view.
import type { MouseEvent } from 'react';
import type { ColorRule, Entry, SearchResult } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { matchColorRule } from '../../lib/colorRules';
import { formatSize, formatTime, typeLabel } from '../../lib/format';
import { Icon } from '../../ui/Icon';
import { shownText } from '../../lib/paths';

/** A hit as an entry of the list. */
export function hitEntry(hit: SearchResult['hits'][number]): Entry {
  return {
    path: hit.path,
    name: hit.name,
    isDir: hit.isDir,
    isHidden: false,
    readonly: hit.readonly,
    createdMs: 0,
    size: hit.size,
    mtimeMs: hit.mtimeMs,
  };
}

export interface SearchTableProps {
  entries: readonly Entry[];
  query: string;
  colorRules: readonly ColorRule[];
  selected: ReadonlySet<string>;
  onClick: (entry: Entry, e: MouseEvent) => void;
  onOpen: (entry: Entry) => void;
  onMenu: (entry: Entry, e: MouseEvent) => void;
}

export function SearchTable({ entries, query, colorRules, selected, onClick, onOpen, onMenu }: SearchTableProps) {
  return (
    <table className="list search-list">
      <tbody>
        {entries.length === 0 ? (
          <tr className="row search-none">
            <td colSpan={4}>{translate('search.noHits', { query })}</td>
          </tr>
        ) : (
          entries.map((entry) => {
            const color = colorRules.length ? matchColorRule(entry, colorRules) : null;
            return (
              <tr
                key={entry.path}
                className={selected.has(entry.path) ? 'row sel' : 'row'}
                title={entry.path}
                onClick={(e) => onClick(entry, e)}
                onDoubleClick={() => onOpen(entry)}
                onContextMenu={(e) => onMenu(entry, e)}
              >
                <td className="cell-name">
                  <Icon name={entry.isDir ? 'folder' : 'file'} size={16} className={entry.isDir ? 'ico-dir' : 'ico-file'} />
                  <span className="name-text" style={color ? { color } : undefined}>
                    {shownText(entry.name)}
                  </span>
                </td>
                <td className="col-size">{entry.isDir ? '' : formatSize(entry.size)}</td>
                <td className="col-mtime">{formatTime(entry.mtimeMs)}</td>
                <td className="col-type">{typeLabel(entry)}</td>
              </tr>
            );
          })
        )}
      </tbody>
    </table>
  );
}
