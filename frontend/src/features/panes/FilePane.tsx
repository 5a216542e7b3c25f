// One browsing pane: its folder, history and error card, the folder in one
// of three views, and the ways of finding and acting on its entries. The
// pane's state is its slice of the shell store, read by pane id; each
// concern is a hook of its own; this component joins them and lays them out.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, type DragEvent, type MouseEvent } from 'react';
import { folderViewSet, openPath } from '../../api/backend';
import type { ColorRule, Entry, FavItem, FolderView, QlItem } from '../../api/types';
import { useBridgeEvent } from '../../hooks/useEvent';
import { useElementSize } from '../../hooks/useElementSize';
import { useLang } from '../../hooks/useLang';
import { translate } from '../../i18n/i18n';
import { isRemote } from '../../lib/addresses';
import { baseName } from '../../lib/paths';
import { loadPinyin as loadPinyinAsset } from '../../lib/pinyin';
import { selectAll, selectedInShownOrder } from '../../lib/selection';
import type { ShortcutAction } from '../../lib/shortcuts';
import { useShell, useShellStore } from '../../stores/shell';
import { regainFocus } from '../../ui/focusHome';
import { ColumnsView } from './ColumnsView';
import { visibleColumns } from './columns';
import { ContextMenu } from './ContextMenu';
import { DeleteDialog } from './DeleteDialog';
import { DetailsView } from './DetailsView';
import { ErrorCard } from './ErrorCard';
import { IconsView } from './IconsView';
import { PaneToolbar } from './PaneToolbar';
import { SearchTable } from './SearchTable';
import type { FilePaneProps, PaneLauncher } from './types';
import { usePaneColumns } from './usePaneColumns';
import { usePaneEdits } from './usePaneEdits';
import { listingKey, usePaneFolder } from './usePaneFolder';
import { usePaneKeys } from './usePaneKeys';
import { usePaneMenu } from './usePaneMenu';
import { usePaneSearch } from './usePaneSearch';
import { usePaneSelection } from './usePaneSelection';
import { asItem, usePaneTransfers } from './usePaneTransfers';
import { usePaneView } from './usePaneView';

const NONE: never[] = [];
const NO_MAP: Record<string, never> = {};
const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : NONE);
const enabledLaunchers = (launchers: QlItem[]): PaneLauncher[] =>
  launchers.filter((l) => l.enabled && l.available).map((l) => ({ id: l.id, name: l.name, scope: l.scope }));

export const FilePane = memo(function FilePane(props: FilePaneProps) {
  const { paneId, initialPath, active, onCwdChanged } = props;
  const shell = useShellStore();
  const lang = useLang();
  const prefs = useShell((s) => s.prefs);
  const folderViews = useShell((s): Readonly<Record<string, FolderView>> => s.state?.folderViews ?? NO_MAP);
  const colorRules = useShell((s): readonly ColorRule[] => s.state?.colorRules ?? NONE);
  const favorites = useShell((s): readonly FavItem[] => s.state?.favorites ?? NONE);
  const shortcuts = useShell((s): Readonly<Record<string, string>> => s.state?.shortcuts ?? NO_MAP);
  const groups = useShell((s) => s.state?.sideGroups);
  const sideGroups = useMemo(() => asList<{ id: string; name: string }>(groups).map((g) => ({ id: g.id, name: g.name })), [groups]);
  // Read when a menu opens: a detection that comes in re-renders no pane.
  const quickLaunch = useCallback(() => enabledLaunchers(shell.get().launchers), [shell]);

  const p = usePaneFolder(paneId);
  const { cwd, setSelection, columns, navigate, back, forward, up, refresh, paste, setError, liveness, isStale, silentReload } = p;
  const { cwdNow, listFolderNow, now, shownNow } = p;
  const listRef = useRef<HTMLDivElement>(null);
  const paneRef = useRef<HTMLElement>(null);
  const focusList = useCallback(() => paneRef.current?.focus({ preventScroll: true }), []);
  const size = useElementSize(listRef);
  const finder = usePaneSearch(paneId);
  const { search, hits } = finder;
  const v = usePaneView(p, { prefs, folderViews, colorRules, filter: finder.filter, width: size.width });
  const { view, columnsMode, shownListing, shown } = v;
  const { selected, onItemClick, onHitClick, entryAt } = usePaneSelection(p, v);
  const transfers = usePaneTransfers(p, shell, { paneId, onDropPaths: props.onDropPaths });
  const { toClipboard, startDrag } = transfers;
  const edits = usePaneEdits(p, v, shell, prefs);
  const { startRename } = edits;
  const { onHead, onColumnItem } = usePaneColumns(p, v);

  const open = useCallback(
    (entry: Entry) => {
      if (entry.isDir) {
        navigate(entry.path);
        return;
      }
      const alive = liveness();
      openPath(entry.path, false).catch(() => {
        if (alive()) setError({ code: 'open', message: '', path: entry.path });
      });
    },
    [navigate, setError, liveness],
  );

  const menus = usePaneMenu(p, {
    paneId,
    favorites,
    quickLaunch,
    sideGroups,
    nativeShell: props.nativeShell,
    open,
    navigate,
    startRename,
    askDelete: edits.askDelete,
  });
  const { openMenu } = menus;

  // The shell moves the pane by giving it a new initial path.
  useEffect(() => {
    if (initialPath && initialPath !== cwdNow()) navigate(initialPath);
  }, [initialPath, navigate, cwdNow]);

  // A change of what orders the listing (hidden entries, the effective sort) reloads it in place.
  const key = listingKey(prefs.showHidden, view);
  useEffect(() => {
    if (isStale(key)) silentReload();
  }, [key, isStale, silentReload]);

  useBridgeEvent<{ path?: unknown }>('fs-changed', (payload) => {
    const path = payload?.path;
    const here = cwdNow();
    if (typeof path === 'string' && here !== '' && path.toLowerCase() === here.toLowerCase()) silentReload();
  });

  // The shell keeps the workspace's folders.
  useEffect(() => {
    if (cwd) onCwdChanged(paneId, cwd);
  }, [cwd, paneId, onCwdChanged]);

  // When the rename field, the menu or the error card goes, the focus it
  // held (or that fell to the page with it) comes back to the list.
  const holders = [edits.rename?.path ?? null, menus.menu, p.error];
  const held = useRef(holders);
  useLayoutEffect(() => {
    const before = held.current;
    held.current = holders;
    if (before.some((h, i) => h !== null && holders[i] === null)) regainFocus(focusList);
  });

  useLayoutEffect(() => {
    if (listRef.current) listRef.current.scrollTop = 0;
  }, [p.scrollEpoch]);

  const runAction = useCallback(
    (action: ShortcutAction) => {
      const sel = now().selection;
      switch (action) {
        case 'rename': {
          if (sel.paths.length === 1) {
            const at = entryAt(sel.paths[0]);
            if (at) startRename(at.entry, at.column);
          } else if (sel.paths.length > 1) {
            // The batch is local only: any remote folder, not SFTP alone.
            if (isRemote(cwdNow())) shell.setNote(translate('batch.remoteUnsupported'));
            else shell.openBatchRename({ paneId, dir: listFolderNow(), items: selectedInShownOrder(sel, shownNow()).map(asItem) });
          }
          break;
        }
        case 'refresh':
          refresh();
          break;
        case 'goUp':
          up();
          break;
        case 'copy':
          toClipboard('copy');
          break;
        case 'cut':
          toClipboard('cut');
          break;
        case 'paste':
          void paste();
          break;
        case 'selectAll':
          setSelection(selectAll(shownNow()));
          break;
      }
    },
    [entryAt, startRename, paneId, shell, refresh, up, toClipboard, paste, setSelection, now, cwdNow, shownNow, listFolderNow],
  );

  const onKeyDown = usePaneKeys(p, v, {
    keymap: prefs.keymap,
    shortcuts,
    listRef,
    searching: search !== null,
    runAction,
    onEscape: () => {
      edits.cancelRename();
      finder.endSearch();
      menus.closeMenu();
    },
    loadPinyin: props.loadPinyin ?? loadPinyinAsset,
  });

  const onItemOpen = useCallback((index: number) => shown[index] && open(shown[index]), [shown, open]);
  const onItemMenu = useCallback((index: number, e: MouseEvent) => shown[index] && openMenu(e, shown[index], -1), [shown, openMenu]);
  const onItemDrag = useCallback((index: number, e: DragEvent) => shown[index] && startDrag(shown[index], e), [shown, startDrag]);

  const sortBy = view.sortBy;
  const sortDir = view.sortDir;
  const onSort = useCallback(
    (k: string) => {
      const folder = cwdNow();
      if (!folder) return;
      const dir = k === sortBy && sortDir === 'asc' ? 'desc' : 'asc';
      folderViewSet(folder, { viewMode: null, sortBy: k, sortDir: dir, groupBy: null }).then(shell.replaceState, () => {});
    },
    [sortBy, sortDir, shell, cwdNow],
  );

  const onColumnMenu = useCallback((c: number, entry: Entry, e: MouseEvent) => openMenu(e, entry, c), [openMenu]);
  const onHitMenu = useCallback((entry: Entry, e: MouseEvent) => openMenu(e, entry, -1), [openMenu]);

  const viewProps = {
    entries: shown,
    colors: v.colors,
    buckets: v.buckets,
    layout: v.layout,
    collapsed: v.collapsed,
    onToggleBucket: v.onToggleBucket,
    selected,
    lang,
    scroller: listRef,
    viewport: size,
    scrollEpoch: p.scrollEpoch,
    rename: edits.rename,
    onItemClick,
    onItemOpen,
    onItemMenu,
    onItemDrag,
  };

  let content;
  if (p.loading && !p.partial) content = <div className="loading">…</div>;
  else if (!cwd) content = <div className="pane-empty">{translate('pane.empty')}</div>;
  else if (search && hits)
    content = (
      <SearchTable
        entries={hits}
        query={search.query}
        colorRules={colorRules}
        selected={selected}
        onClick={onHitClick}
        onOpen={open}
        onMenu={onHitMenu}
      />
    );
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
        onItemMenu={onColumnMenu}
        onItemDrag={startDrag}
        rename={edits.rename}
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
        headOnly={p.partial}
      />
    );

  const showEmpty = !p.loading && cwd !== '' && shownListing !== null && !columnsMode && !search && shown.length === 0;
  const trimmed = finder.filter.trim();

  return (
    <section
      ref={paneRef}
      className={active ? 'pane active' : 'pane'}
      tabIndex={0}
      onMouseDownCapture={props.onActivate}
      onKeyDown={onKeyDown}
      onDragOver={transfers.onDragOver}
      onDrop={transfers.onDrop}
      data-pane={paneId}
    >
      <PaneToolbar
        cwd={cwd}
        canBack={p.history.back.length > 0}
        canForward={p.history.fwd.length > 0}
        onBack={back}
        onForward={forward}
        onUp={up}
        onRefresh={p.refresh}
        onNavigate={navigate}
        filter={finder.filter}
        onFilter={finder.setFilter}
        onSearch={finder.runSearch}
        onEndSearch={finder.endSearch}
      />
      <div className="list-area">
        <div className="listwrap" ref={listRef} onContextMenu={(e) => openMenu(e, null, -1)}>
          {content}
          {showEmpty && (
            <div className="empty-note">{trimmed ? translate('empty.filter', { filter: trimmed }) : translate('empty.dir')}</div>
          )}
          {!p.loading && p.listing?.truncated && (
            <div className="trunc-note">{translate('status.truncated', { count: p.listing.entries.length })}</div>
          )}
          {!p.loading && search && (
            <div className="search-note">
              {translate('search.matches', { query: search.query, count: search.result.hits.length })}
              {search.result.truncated && ` · ${translate('status.truncated', { count: search.result.hits.length })}`}
            </div>
          )}
        </div>
        {p.error && <ErrorCard error={p.error} onDismiss={() => setError(null)} />}
      </div>
      <div className="pane-foot" data-active={active ? '1' : '0'} title={cwd}>
        {cwd || '—'}
      </div>
      {menus.menu && (
        <ContextMenu x={menus.menu.x} y={menus.menu.y} items={menus.menu.items} onChoose={menus.chooseMenu} onClose={menus.closeMenu} />
      )}
      <DeleteDialog
        name={edits.pendingDelete ? baseName(edits.pendingDelete[0]) : null}
        onConfirm={() => void edits.confirmDelete()}
        onCancel={shell.closeDeleteConfirm}
      />
    </section>
  );
});
