// One browsing pane: its folder, history and error card, and the folder in
// one of three views.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { folderViewSet, openPath, listDir } from '../../api/backend';
import type { Entry } from '../../api/types';
import { useBridgeEvent } from '../../hooks/useEvent';
import { useElementSize } from '../../hooks/useElementSize';
import { translate } from '../../i18n/i18n';
import { matchColorRule } from '../../lib/colorRules';
import { resolveFolderView, viewDefaults } from '../../lib/folderView';
import { groupEntries, type Bucket } from '../../lib/groupEntries';
import { baseName } from '../../lib/paths';
import { clickSelection } from '../../lib/selection';
import type { PaneApi } from '../../stores/panes';
import { Icon } from '../../ui/Icon';
import { ColumnsView } from './ColumnsView';
import { visibleColumns } from './columns';
import { DetailsView } from './DetailsView';
import { ErrorCard } from './ErrorCard';
import { IconsView } from './IconsView';
import type { FilePaneProps } from './types';
import { listingKey, usePaneFolder } from './usePaneFolder';

const NO_ENTRIES: Entry[] = [];

/** The entries whose name holds the trimmed filter text, ignoring case. */
export function filterEntries(entries: Entry[], filter: string): Entry[] {
  const q = filter.trim().toLowerCase();
  return q ? entries.filter((e) => e.name.toLowerCase().includes(q)) : entries;
}

export const FilePane = memo(function FilePane(props: FilePaneProps) {
  const { paneId, initialPath, prefs, folderViews, lang, colorRules, active, onStats, onCwdChanged, onStateChanged } = props;
  const p = usePaneFolder({ prefs, folderViews });
  const { cwd, cwdRef, selection, setSelection, columns, setColumns } = p;
  const [filter, setFilter] = useState('');
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const listRef = useRef<HTMLDivElement>(null);
  const size = useElementSize(listRef);

  const selectionRef = useRef(selection);
  selectionRef.current = selection;

  const navigate = useCallback(
    (path: string) => {
      setFilter('');
      p.navigate(path);
    },
    [p.navigate],
  );

  // The effective view of the current folder.
  const view = useMemo(() => resolveFolderView(folderViews, cwd, viewDefaults(prefs)), [folderViews, cwd, prefs]);
  const columnsMode = view.viewMode === 'columns' && columns.paths.length > 0;
  const listFolder = columnsMode ? columns.paths[columns.paths.length - 1] : cwd;
  const shownListing = columnsMode ? (columns.cache[listFolder] ?? null) : p.listing;
  const shown = useMemo(() => filterEntries(shownListing?.entries ?? NO_ENTRIES, filter), [shownListing, filter]);
  const colors = useMemo(
    () => (colorRules.length ? shown.map((e) => matchColorRule(e, colorRules)) : null),
    [shown, colorRules],
  );
  const buckets = useMemo((): Bucket<number>[] | null => {
    const groups = groupEntries(shown, view.groupBy, Date.now());
    if (!groups) return null;
    const at = new Map(shown.map((e, i) => [e, i]));
    return groups.map((g) => ({ key: g.key, label: g.label, entries: g.entries.map((e) => at.get(e)!) }));
  }, [shown, view.groupBy]);
  const selected = useMemo(() => new Set(selection.paths), [selection]);

  // The shell moves the pane by giving it a new initial path.
  useEffect(() => {
    if (initialPath && initialPath !== cwdRef.current) navigate(initialPath);
  }, [initialPath, navigate, cwdRef]);

  // A change of what orders the listing (hidden entries, the effective sort) reloads it in place.
  const key = listingKey(prefs.showHidden, view);
  useEffect(() => {
    if (p.isStale(key)) p.silentReload();
  }, [key, p.isStale, p.silentReload]);

  useBridgeEvent<{ path?: unknown }>('fs-changed', (payload) => {
    const path = payload?.path;
    if (typeof path === 'string' && cwdRef.current !== '' && path.toLowerCase() === cwdRef.current.toLowerCase()) p.silentReload();
  });

  useEffect(() => {
    if (cwd) onCwdChanged(paneId, cwd);
  }, [cwd, paneId, onCwdChanged]);

  const readMs = shownListing?.readMs ?? p.listing?.readMs ?? 0;
  useEffect(() => {
    onStats({
      paneId,
      path: listFolder,
      shown: shown.length,
      selectedCount: selection.paths.length,
      selectedName: selection.paths.length === 1 ? baseName(selection.paths[0]) : '',
      readMs: Number(readMs) || 0,
    });
  }, [paneId, listFolder, shown.length, selection, readMs, onStats]);

  // In the columns view the first column follows the pane's folder and listing.
  useEffect(() => {
    if (view.viewMode !== 'columns' || !cwd || !p.listing) return;
    const listing = p.listing;
    setColumns((s) =>
      s.paths[0] === cwd
        ? s.cache[cwd] === listing
          ? s
          : { paths: s.paths, cache: { ...s.cache, [cwd]: listing } }
        : { paths: [cwd], cache: { ...s.cache, [cwd]: listing } },
    );
  }, [view.viewMode, cwd, p.listing, setColumns]);

  useLayoutEffect(() => {
    if (listRef.current) listRef.current.scrollTop = 0;
  }, [p.scrollEpoch]);

  // The operations the shell and the side bar reach the pane by.
  const { registerApi } = props;
  const up = useCallback(() => p.up(navigate), [p.up, navigate]);
  useEffect(() => {
    const api: PaneApi = {
      navigate,
      refresh: p.refresh,
      getCwd: () => cwdRef.current,
      getSelectedPaths: () => [...selectionRef.current.paths],
    };
    registerApi(paneId, api);
    return () => registerApi(paneId, null);
  }, [registerApi, paneId, navigate, p.refresh, cwdRef]);

  const open = useCallback(
    (entry: Entry) => {
      if (entry.isDir) {
        navigate(entry.path);
        return;
      }
      openPath(entry.path, false).catch(() => {
        if (p.alive.current) p.setError({ code: 'open', message: '', path: entry.path });
      });
    },
    [navigate, p.setError, p.alive],
  );

  const onItemClick = useCallback(
    (index: number, e: MouseEvent) => {
      const entry = shown[index];
      if (entry) setSelection(clickSelection(selectionRef.current, entry.path, index, shown, e));
    },
    [shown, setSelection],
  );
  const onItemOpen = useCallback((index: number) => shown[index] && open(shown[index]), [shown, open]);

  const onToggleBucket = useCallback((bucket: string) => {
    setCollapsed((s) => {
      const next = new Set(s);
      if (!next.delete(bucket)) next.add(bucket);
      return next;
    });
  }, []);

  const sortBy = view.sortBy;
  const sortDir = view.sortDir;
  const onSort = useCallback(
    (k: string) => {
      const folder = cwdRef.current;
      if (!folder) return;
      const dir = k === sortBy && sortDir === 'asc' ? 'desc' : 'asc';
      folderViewSet(folder, { viewMode: null, sortBy: k, sortDir: dir, groupBy: null }).then(onStateChanged, () => {});
    },
    [sortBy, sortDir, onStateChanged, cwdRef],
  );

  // Columns view: a head drops the columns after it; a folder opens the next column.
  const onHead = useCallback(
    (c: number) => {
      setColumns((s) => (c < s.paths.length - 1 ? { paths: s.paths.slice(0, c + 1), cache: s.cache } : s));
      if (c < columns.paths.length - 1) setSelection({ paths: [], anchor: -1 });
    },
    [columns.paths.length, setColumns, setSelection],
  );
  const onColumnItem = useCallback(
    (c: number, entry: Entry) => {
      if (!entry.isDir) {
        setSelection({ paths: [entry.path], anchor: shown.findIndex((e) => e.path === entry.path) });
        return;
      }
      setColumns((s) => ({ paths: [...s.paths.slice(0, c + 1), entry.path], cache: s.cache }));
      setSelection({ paths: [entry.path], anchor: -1 });
      if (Object.prototype.hasOwnProperty.call(columns.cache, entry.path)) return;
      listDir(entry.path, prefs.showHidden, prefs.sortBy, prefs.sortDir).then(
        (listing) => {
          if (p.alive.current && listing && Array.isArray(listing.entries)) {
            setColumns((s) => ({ paths: s.paths, cache: { ...s.cache, [entry.path]: listing } }));
          }
        },
        () => {},
      );
    },
    [shown, columns.cache, prefs.showHidden, prefs.sortBy, prefs.sortDir, setColumns, setSelection, p.alive],
  );

  const viewProps = {
    entries: shown,
    colors,
    buckets,
    collapsed,
    onToggleBucket,
    selected,
    lang,
    scroller: listRef,
    viewport: size,
    scrollEpoch: p.scrollEpoch,
    onItemClick,
    onItemOpen,
  };

  let content;
  if (p.loading) content = <div className="loading">…</div>;
  else if (!cwd) content = <div className="pane-empty">{translate('pane.empty')}</div>;
  else if (view.viewMode === 'icons') content = <IconsView {...viewProps} />;
  else if (columnsMode)
    content = (
      <ColumnsView
        columns={columns}
        colorRules={colorRules}
        selected={selected}
        onHead={onHead}
        onItemClick={onColumnItem}
        onItemOpen={open}
      />
    );
  else
    content = (
      <DetailsView
        {...viewProps}
        columns={visibleColumns(prefs.columns)}
        sortBy={sortBy}
        sortDir={sortDir}
        onSort={cwd ? onSort : null}
      />
    );

  const showEmpty = !p.loading && cwd !== '' && shownListing !== null && !columnsMode && shown.length === 0;
  const trimmed = filter.trim();

  return (
    <section className={active ? 'pane active' : 'pane'} tabIndex={0} onMouseDownCapture={props.onActivate} data-pane={paneId}>
      <div className="pane-toolbar">
        <button type="button" className="tbtn" title={translate('nav.back')} aria-label={translate('nav.back')} disabled={!p.history.back.length} onClick={p.back}>
          <Icon name="back" size={16} />
        </button>
        <button type="button" className="tbtn" title={translate('nav.forward')} aria-label={translate('nav.forward')} disabled={!p.history.fwd.length} onClick={p.forward}>
          <Icon name="forward" size={16} />
        </button>
        <button type="button" className="tbtn" title={translate('nav.up')} aria-label={translate('nav.up')} onClick={up}>
          <Icon name="up" size={16} />
        </button>
        <button type="button" className="tbtn" title={translate('nav.refresh')} aria-label={translate('nav.refresh')} onClick={p.refresh}>
          <Icon name="refresh" size={16} />
        </button>
      </div>
      <div className="list-area">
        <div className="listwrap" ref={listRef}>
          {content}
          {showEmpty && <div className="empty-note">{trimmed ? translate('empty.filter', { filter: trimmed }) : translate('empty.dir')}</div>}
          {!p.loading && p.listing?.truncated && (
            <div className="trunc-note">{translate('status.truncated', { count: p.listing.entries.length })}</div>
          )}
        </div>
        {p.error && <ErrorCard error={p.error} onDismiss={() => p.setError(null)} />}
      </div>
      <div className="pane-foot" data-active={active ? '1' : '0'} title={cwd}>
        {cwd || '—'}
      </div>
    </section>
  );
});
