// The icons view: tiles in rows on a grid. Ungrouped, only the tile rows in
// view and a few either side are drawn, each tile at its own place.
import { memo } from 'react';
import type { Entry } from '../../api/types';
import { poolSize, virtualWindow } from '../../lib/virtualWindow';
import { Icon } from '../../ui/Icon';
import { groupedWindow } from './groupedLayout';
import { GroupToggle } from './GroupToggle';
import { RenameField } from './RenameField';
import { useFirstRow } from '../../hooks/useFirstRow';
import { itemHandlers, type RenameState, type ViewProps } from './viewTypes';
import { shownText } from '../../lib/paths';

export const TILE_WIDTH = 110;
export const TILE_HEIGHT = 96;
export const TILE_OVERSCAN = 2;
/** A bucket's head in the grouped view; its tiles sit a grid margin below it. */
export const TILE_GROUP_HEIGHT = 26;
export const TILE_GRID_MARGIN = 8;

/** How many tiles fit in a row of a list area this wide; always at least one. */
export function tilesPerRow(width: number): number {
  return Math.max(1, Math.floor((width - 16) / TILE_WIDTH));
}

interface TileProps {
  entry: Entry;
  index: number;
  /** Its place within its grid. */
  slot: number;
  perRow: number;
  selected: boolean;
  color: string | null;
  /** Set only on the tile being renamed. */
  rename: RenameState | null;
}

const Tile = memo(function Tile({ entry, index, slot, perRow, selected, color, rename }: TileProps) {
  return (
    <div
      className={selected ? 'tile sel' : 'tile'}
      data-index={index}
      title={shownText(entry.name)}
      draggable={!rename}
      style={{ left: (slot % perRow) * TILE_WIDTH, top: Math.floor(slot / perRow) * TILE_HEIGHT }}
    >
      <Icon name={entry.isDir ? 'folder' : 'file'} size={34} className={entry.isDir ? 'ico-dir' : 'ico-file'} />
      {rename ? (
        <RenameField key={rename.path} text={rename.text} onCommit={rename.onCommit} onCancel={rename.onCancel} />
      ) : (
        <span className="tile-name" style={color ? { color } : undefined}>
          {shownText(entry.name)}
        </span>
      )}
    </div>
  );
});

export function IconsView(props: ViewProps) {
  const { entries, colors, layout, collapsed, selected, scroller, viewport, rename } = props;
  const perRow = tilesPerRow(viewport.width);
  const first = useFirstRow(scroller, TILE_HEIGHT, props.scrollEpoch);

  const tile = (index: number, slot: number, key: string | number = entries[index].path) => (
    <Tile
      key={key}
      entry={entries[index]}
      index={index}
      slot={slot}
      perRow={perRow}
      selected={selected.has(entries[index].path)}
      color={colors ? colors[index] : null}
      rename={rename && rename.path === entries[index].path ? rename : null}
    />
  );

  const handlers = itemHandlers(props);

  if (layout) {
    // Grouped: each bucket in view at its place, with its tile rows in view
    // and the overscan.
    const w = groupedWindow(layout, first * TILE_HEIGHT, viewport.height, TILE_OVERSCAN);
    return (
      <div className="icons-grouped" style={{ height: layout.totalHeight }} {...handlers}>
        {w.sections.map(({ section, bucket, from, to }) => (
          <div key={bucket.key} className="icons-bucket" style={{ top: section.top, height: section.bottom - section.top }}>
            <div className="group-row">
              <GroupToggle bucket={bucket} collapsed={collapsed.has(bucket.key)} onToggle={props.onToggleBucket} />
            </div>
            {section.lines > 0 && (
              <div className="icon-grid" style={{ height: section.lines * TILE_HEIGHT }}>
                {bucket.entries.slice(from * perRow, to * perRow).map((index, k) => tile(index, from * perRow + k))}
              </div>
            )}
          </div>
        ))}
      </div>
    );
  }

  const rows = Math.ceil(entries.length / perRow);
  const w = virtualWindow({
    count: rows,
    rowHeight: TILE_HEIGHT,
    scrollTop: first * TILE_HEIGHT,
    viewportHeight: viewport.height,
    overscan: TILE_OVERSCAN,
  });
  // Tiles are keyed by their slot in a pool as large as the window, so that
  // a tile scrolled out is reused for the one scrolled in.
  const pool = poolSize(viewport.height, TILE_HEIGHT, TILE_OVERSCAN) * perRow;
  const tiles = [];
  for (let k = w.start * perRow; k < Math.min(entries.length, w.end * perRow); k++) tiles.push(tile(k, k, k % pool));
  return (
    <div className="icon-grid" style={{ height: w.totalHeight }} {...handlers}>
      {tiles}
    </div>
  );
}
