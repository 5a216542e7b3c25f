// What a pane shows of its folder: the effective view, the list folder (the
// last column in the columns view), the filtered entries with their colours,
// and the grouped layout with its collapsed groups.
import { useCallback, useMemo, useState } from 'react';
import type { ColorRule, Entry, FolderView, Prefs } from '../../api/types';
import { matchColorRule } from '../../lib/colorRules';
import { resolveFolderView, viewDefaults } from '../../lib/folderView';
import { groupEntries, type Bucket } from '../../lib/groupEntries';
import { filterEntries, inColumns, listFolderOf, shownListingOf } from '../../stores/panes';
import { GROUP_ROW_HEIGHT, ROW_HEIGHT } from './DetailsView';
import { groupedLayout, type GroupedLayout } from './groupedLayout';
import { TILE_GRID_MARGIN, TILE_GROUP_HEIGHT, TILE_HEIGHT, tilesPerRow } from './IconsView';
import type { PaneFolder } from './usePaneFolder';

const NO_ENTRIES: Entry[] = [];

export { filterEntries };

interface Inputs {
  prefs: Prefs;
  folderViews: Readonly<Record<string, FolderView>>;
  colorRules: readonly ColorRule[];
  filter: string;
  /** The list area's width, for the tiles per row. */
  width: number;
}

export function usePaneView(p: PaneFolder, { prefs, folderViews, colorRules, filter, width }: Inputs) {
  const { cwd, columns, listing } = p;
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());

  const view = useMemo(() => resolveFolderView(folderViews, cwd, viewDefaults(prefs)), [folderViews, cwd, prefs]);
  const slice = { listing, columns };
  const columnsMode = inColumns(slice, view);
  const listFolder = listFolderOf(slice, view);
  const shownListing = shownListingOf(slice, view);
  const shown = useMemo(() => filterEntries(shownListing?.entries ?? NO_ENTRIES, filter), [shownListing, filter]);
  const colors = useMemo(() => (colorRules.length ? shown.map((e) => matchColorRule(e, colorRules)) : null), [shown, colorRules]);
  const buckets = useMemo((): Bucket<number>[] | null => {
    const groups = groupEntries(shown, view.groupBy, Date.now());
    if (!groups) return null;
    const at = new Map(shown.map((e, i) => [e, i]));
    return groups.map((g) => ({ key: g.key, label: g.label, entries: g.entries.map((e) => at.get(e)!) }));
  }, [shown, view.groupBy]);
  const perRow = tilesPerRow(width);
  const layout = useMemo((): GroupedLayout | null => {
    if (!buckets) return null;
    const geometry =
      view.viewMode === 'icons'
        ? { headHeight: TILE_GROUP_HEIGHT, lineHeight: TILE_HEIGHT, perLine: perRow, gap: TILE_GRID_MARGIN }
        : { headHeight: GROUP_ROW_HEIGHT, lineHeight: ROW_HEIGHT, perLine: 1, gap: 0 };
    return groupedLayout(buckets, collapsed, shown.length, geometry);
  }, [buckets, collapsed, shown.length, view.viewMode, perRow]);

  const onToggleBucket = useCallback((bucket: string) => {
    setCollapsed((s) => {
      const next = new Set(s);
      if (!next.delete(bucket)) next.add(bucket);
      return next;
    });
  }, []);

  return { view, columnsMode, listFolder, shownListing, shown, colors, buckets, perRow, layout, collapsed, onToggleBucket };
}

export type PaneView = ReturnType<typeof usePaneView>;
