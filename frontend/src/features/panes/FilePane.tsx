// One browsing pane: its folder, history and error card, the folder in one
// of three views, and the ways of finding and acting on its entries.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import {
  ApiError,
  folderViewSet,
  listDir,
  openPath,
  renamePath,
  searchDir,
  shellContextMenu,
  transferPath,
  trash,
} from '../../api/backend';
import { emit } from '../../api/shell';
import type { Entry, SearchResult } from '../../api/types';
import { useBridgeEvent } from '../../hooks/useEvent';
import { useElementSize } from '../../hooks/useElementSize';
import { translate } from '../../i18n/i18n';
import { isRemote, isSftpPath } from '../../lib/addresses';
import { matchColorRule } from '../../lib/colorRules';
import { resolveFolderView, viewDefaults } from '../../lib/folderView';
import { groupEntries, type Bucket } from '../../lib/groupEntries';
import { backgroundMenuActions, isFavoritePath, itemMenuActions } from '../../lib/menuActions';
import { baseName } from '../../lib/paths';
import { loadPinyin as loadPinyinAsset } from '../../lib/pinyin';
import { clickSelection, rightClickSelection, selectAll, selectedInShownOrder } from '../../lib/selection';
import { comboFromEvent, keyBindings, type ShortcutAction } from '../../lib/shortcuts';
import { getClipboard, setClipboard } from '../../stores/clipboard';
import type { PaneApi } from '../../stores/panes';
import { useShellStore } from '../../stores/shell';
import { Icon } from '../../ui/Icon';
import { AddressBar } from './AddressBar';
import { COL_ITEM_HEIGHT, COL_PAD, ColumnsView } from './ColumnsView';
import { visibleColumns } from './columns';
import { ContextMenu, type MenuItem } from './ContextMenu';
import { DeleteDialog } from './DeleteDialog';
import { DetailsView, GROUP_ROW_HEIGHT, ROW_HEIGHT } from './DetailsView';
import { ErrorCard } from './ErrorCard';
import { entryBox, groupedLayout, type GroupedLayout } from './groupedLayout';
import { IconsView, TILE_GRID_MARGIN, TILE_GROUP_HEIGHT, TILE_HEIGHT, tilesPerRow } from './IconsView';
import { hitEntry, SearchTable } from './SearchTable';
import type { BatchItem, DropPayload, FilePaneProps } from './types';
import { listingKey, usePaneFolder } from './usePaneFolder';
import { useTypeAhead } from './useTypeAhead';
import type { RenameState } from './viewTypes';

const NO_ENTRIES: Entry[] = [];

/** The drag data type of entries dragged between panes. */
export const DRAG_TYPE = 'application/x-tw-paths';

/** The entries whose name holds the trimmed filter text, ignoring case. */
export function filterEntries(entries: Entry[], filter: string): Entry[] {
  const q = filter.trim().toLowerCase();
  return q ? entries.filter((e) => e.name.toLowerCase().includes(q)) : entries;
}

/** A drop's text as a payload, or null when it is none. */
export function parseDropPayload(text: string): DropPayload | null {
  try {
    const v = JSON.parse(text) as unknown;
    if (typeof v !== 'object' || v === null) return null;
    const { paths, fromPath } = v as Record<string, unknown>;
    if (!Array.isArray(paths) || typeof fromPath !== 'string') return null;
    return { paths: paths.filter((p): p is string => typeof p === 'string'), fromPath };
  } catch {
    return null;
  }
}

const asItem = (e: Entry): BatchItem => ({ path: e.path, name: e.name, isDir: e.isDir });
// Keys typed into a field, or inside a dialog the pane opened, are not the list's.
const notForList = (t: EventTarget | null) =>
  t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || (t instanceof Element && t.closest('dialog') !== null);

interface MenuState {
  x: number;
  y: number;
  path: string;
  entry: Entry | null;
  /** The column that lists the entry, in the columns view. */
  column: number;
  items: MenuItem[];
}

interface Renaming {
  entry: Entry;
  parent: string;
  column: number;
  text: string;
}

export const FilePane = memo(function FilePane(props: FilePaneProps) {
  const { paneId, initialPath, prefs, folderViews, lang, colorRules, active, onStats, onCwdChanged } = props;
  const shell = useShellStore();
  const { setNote: onNote, replaceState: onStateChanged } = shell;
  const p = usePaneFolder({ prefs, folderViews });
  const { cwd, cwdRef, selection, setSelection, columns, setColumns } = p;
  const [filter, setFilter] = useState('');
  const [search, setSearch] = useState<{ result: SearchResult; query: string } | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [renaming, setRenaming] = useState<Renaming | null>(null);
  const [pendingDelete, setPendingDelete] = useState<Entry[] | null>(null);
  const [batch, setBatch] = useState<{ dir: string; items: BatchItem[] } | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const size = useElementSize(listRef);

  const selectionRef = useRef(selection);
  selectionRef.current = selection;

  const forget = useCallback(() => {
    setFilter('');
    setSearch(null);
  }, []);
  const navigate = useCallback(
    (path: string) => {
      forget();
      p.navigate(path);
    },
    [p.navigate, forget],
  );
  const back = useCallback(() => {
    forget();
    p.back();
  }, [p.back, forget]);
  const forward = useCallback(() => {
    forget();
    p.forward();
  }, [p.forward, forget]);

  // The effective view of the current folder.
  const view = useMemo(() => resolveFolderView(folderViews, cwd, viewDefaults(prefs)), [folderViews, cwd, prefs]);
  const columnsMode = view.viewMode === 'columns' && columns.paths.length > 0;
  const listFolder = columnsMode ? columns.paths[columns.paths.length - 1] : cwd;
  const listFolderRef = useRef(listFolder);
  listFolderRef.current = listFolder;
  const shownListing = columnsMode ? (columns.cache[listFolder] ?? null) : p.listing;
  const shown = useMemo(() => filterEntries(shownListing?.entries ?? NO_ENTRIES, filter), [shownListing, filter]);
  const shownRef = useRef(shown);
  shownRef.current = shown;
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
  const perRow = tilesPerRow(size.width);
  const layout = useMemo((): GroupedLayout | null => {
    if (!buckets) return null;
    const geometry =
      view.viewMode === 'icons'
        ? { headHeight: TILE_GROUP_HEIGHT, lineHeight: TILE_HEIGHT, perLine: perRow, gap: TILE_GRID_MARGIN }
        : { headHeight: GROUP_ROW_HEIGHT, lineHeight: ROW_HEIGHT, perLine: 1, gap: 0 };
    return groupedLayout(buckets, collapsed, shown.length, geometry);
  }, [buckets, collapsed, shown.length, view.viewMode, perRow]);
  const selected = useMemo(() => new Set(selection.paths), [selection]);
  const hits = useMemo(() => (search ? search.result.hits.map(hitEntry) : null), [search]);

  const names = useMemo(() => shown.map((e) => e.name), [shown]);
  const typeAhead = useTypeAhead(names, props.loadPinyin ?? loadPinyinAsset);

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

  const fail = useCallback(
    (e: unknown, path: string) => {
      const err = ApiError.wrap(e);
      if (p.alive.current) p.setError({ code: err.code, message: err.message, path });
    },
    [p.setError, p.alive],
  );

  // Copy, cut and paste through the page's clipboard.
  const toClipboard = useCallback(
    (mode: 'copy' | 'cut') => {
      const items = selectedInShownOrder(selectionRef.current, shownRef.current).map(asItem);
      if (!items.length) return;
      setClipboard({ mode, items });
      onNote(translate(mode === 'copy' ? 'clip.copyDone' : 'clip.cutDone', { count: items.length }));
    },
    [onNote],
  );
  const paste = useCallback(async () => {
    const clip = getClipboard();
    if (!clip) {
      onNote(translate('clip.clipboardEmpty'));
      return;
    }
    const destDir = listFolderRef.current;
    const action = clip.mode === 'cut' ? 'move' : 'copy';
    let done = 0;
    let first: ApiError | null = null;
    let failed = 0;
    for (const item of clip.items) {
      try {
        await transferPath({ action, src: item.path, destDir, overwrite: false });
        done++;
      } catch (e) {
        failed++;
        first ??= ApiError.wrap(e);
      }
    }
    if (clip.mode === 'cut' && failed === 0) setClipboard(null);
    if (first) {
      if (p.alive.current) p.setError({ code: first.code, message: first.message, path: '' });
    } else onNote(translate('clip.pasteDone', { done, fail: failed }));
    p.silentReload();
  }, [onNote, p.setError, p.alive, p.silentReload]);

  // The operations the shell and the side bar reach the pane by.
  const { registerApi } = props;
  const up = useCallback(() => p.up(navigate), [p.up, navigate]);
  useEffect(() => {
    const api: PaneApi = {
      navigate,
      refresh: p.refresh,
      getCwd: () => listFolderRef.current,
      getSelectedPaths: () => [...selectionRef.current.paths],
      paste,
    };
    registerApi(paneId, api);
    return () => registerApi(paneId, null);
  }, [registerApi, paneId, navigate, p.refresh, paste]);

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

  // Search through the folder tree from the filter field.
  const runSearch = useCallback(
    (text: string) => {
      const query = text.trim();
      const root = cwdRef.current;
      if (!query || !root) return;
      if (isSftpPath(root)) {
        onNote(translate('search.remoteUnsupported'));
        return;
      }
      p.setError(null);
      searchDir(root, query, prefs.showHidden).then(
        (result) => {
          if (!p.alive.current || !result || !Array.isArray(result.hits)) return;
          setSearch({ result, query });
          setSelection({ paths: [], anchor: -1 });
        },
        (e) => fail(e, root),
      );
    },
    [cwdRef, onNote, p.setError, p.alive, prefs.showHidden, setSelection, fail],
  );

  // Inline rename: the old name is the entry's own, never one cut from its path.
  const startRename = useCallback(
    (entry: Entry, column: number) => {
      const parent = columnsMode && column >= 0 ? columns.paths[column] : listFolderRef.current;
      setRenaming({ entry, parent, column, text: entry.name });
    },
    [columnsMode, columns.paths],
  );
  const commitRename = useCallback(
    (text: string) => {
      const r = renaming;
      setRenaming(null);
      if (!r) return;
      const newName = text.trim();
      const oldName = r.entry.name;
      if (!newName || newName === oldName) return;
      renamePath(r.parent, oldName, newName).then(
        () => {
          if (!p.alive.current) return;
          onNote(`${translate('menu.rename')} — ${oldName} → ${newName}`);
          // In the columns view the column that listed the entry is listed
          // again, and columns opened from the old name go.
          if (columnsMode && r.column > 0) {
            listDir(r.parent, prefs.showHidden, prefs.sortBy, prefs.sortDir).then(
              (listing) => {
                if (!p.alive.current || !listing || !Array.isArray(listing.entries)) return;
                setColumns((s) => {
                  const at = s.paths.indexOf(r.parent);
                  const paths = at >= 0 && s.paths[at + 1] === r.entry.path ? s.paths.slice(0, at + 1) : s.paths;
                  return { paths, cache: { ...s.cache, [r.parent]: listing } };
                });
              },
              () => {},
            );
          } else if (columnsMode) {
            setColumns((s) => (s.paths[1] === r.entry.path ? { paths: s.paths.slice(0, 1), cache: s.cache } : s));
          }
          p.silentReload();
        },
        (e) => fail(e, r.entry.path),
      );
    },
    [renaming, columnsMode, onNote, prefs.showHidden, prefs.sortBy, prefs.sortDir, setColumns, p.silentReload, p.alive, fail],
  );
  const cancelRename = useCallback(() => setRenaming(null), []);
  const renameState = useMemo(
    (): RenameState | null =>
      renaming ? { path: renaming.entry.path, text: renaming.text, column: renaming.column, onCommit: commitRename, onCancel: cancelRename } : null,
    [renaming, commitRename, cancelRename],
  );

  // Delete to the trash after the confirmation.
  const confirmDelete = useCallback(async () => {
    const entries = pendingDelete ?? [];
    setPendingDelete(null);
    let failed = 0;
    for (const e of entries) {
      try {
        await trash(e.path);
      } catch (err) {
        console.error('trash failed', err);
        failed++;
      }
    }
    if (!p.alive.current) return;
    p.refresh();
    onNote(failed ? `${translate('common.delete')} ×${failed}` : translate('ctx.deleted', { count: entries.length }));
  }, [pendingDelete, p.refresh, p.alive, onNote]);

  const onBatchApplied = useCallback(
    (report: { done: number; failed: number }) => {
      setBatch(null);
      onNote(translate('batch.done', { done: report.done, fail: report.failed }));
      p.silentReload();
    },
    [onNote, p.silentReload],
  );

  /** The entry at a selected path: among the shown ones, else in a column of the columns view. */
  const entryAt = useCallback(
    (path: string): { entry: Entry; column: number } | null => {
      const inShown = shownRef.current.find((e) => e.path === path);
      if (inShown) return { entry: inShown, column: columnsMode ? columns.paths.length - 1 : -1 };
      if (!columnsMode) return null;
      for (let c = columns.paths.length - 1; c >= 0; c--) {
        const hit = columns.cache[columns.paths[c]]?.entries.find((e) => e.path === path);
        if (hit) return { entry: hit, column: c };
      }
      return null;
    },
    [columnsMode, columns],
  );

  const runAction = useCallback(
    (action: ShortcutAction) => {
      const sel = selectionRef.current;
      switch (action) {
        case 'rename': {
          if (sel.paths.length === 1) {
            const at = entryAt(sel.paths[0]);
            if (at) startRename(at.entry, at.column);
          } else if (sel.paths.length > 1) {
            // The batch is local only: any remote folder, not SFTP alone.
            if (isRemote(cwdRef.current)) onNote(translate('batch.remoteUnsupported'));
            else setBatch({ dir: listFolderRef.current, items: selectedInShownOrder(sel, shownRef.current).map(asItem) });
          }
          break;
        }
        case 'refresh':
          p.refresh();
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
          setSelection(selectAll(shownRef.current));
          break;
      }
    },
    [entryAt, startRename, cwdRef, onNote, p.refresh, up, toClipboard, paste, setSelection],
  );

  // Brings the type-ahead's entry into view, then corrects by what is drawn.
  const reveal = useCallback(
    (index: number) => {
      const wrap = columnsMode ? listRef.current?.querySelector<HTMLElement>('.col.active .col-body') : listRef.current;
      if (!wrap) return;
      const icons = view.viewMode === 'icons';
      let box: { top: number; bottom: number } | null;
      if (columnsMode) box = { top: COL_PAD + index * COL_ITEM_HEIGHT, bottom: COL_PAD + (index + 1) * COL_ITEM_HEIGHT };
      else if (layout) box = entryBox(layout, index);
      else {
        const h = icons ? TILE_HEIGHT : ROW_HEIGHT;
        const top = (icons ? Math.floor(index / perRow) : index) * h;
        box = { top, bottom: top + h };
      }
      if (!box) return;
      if (box.top < wrap.scrollTop) wrap.scrollTop = box.top;
      else if (box.bottom > wrap.scrollTop + wrap.clientHeight) wrap.scrollTop = Math.max(0, box.bottom - wrap.clientHeight);
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const el = wrap.querySelector('.row.sel, .tile.sel, .col-item.sel');
          if (!el) return;
          const box = el.getBoundingClientRect();
          const area = wrap.getBoundingClientRect();
          const headHeight = wrap.querySelector('thead')?.getBoundingClientRect().height ?? 0;
          if (box.top < area.top + headHeight) wrap.scrollTop -= area.top + headHeight - box.top;
          else if (box.bottom > area.bottom) wrap.scrollTop += box.bottom - area.bottom;
        }),
      );
    },
    [columnsMode, view.viewMode, perRow, layout],
  );

  const bindings = useMemo(() => keyBindings(props.shortcuts), [props.shortcuts]);
  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (notForList(e.target)) return;
    if (e.key === 'Escape') {
      setRenaming(null);
      setSearch(null);
      setMenu(null);
      typeAhead.reset();
    }
    const combo = comboFromEvent(e);
    // The "tc" scheme's F5 and F6 belong to the shell.
    if (prefs.keymap === 'tc' && (combo === 'F5' || combo === 'F6')) return;
    const action = combo === null ? undefined : bindings.get(combo);
    if (action) {
      e.preventDefault();
      e.stopPropagation();
      runAction(action);
      return;
    }
    const list = shownRef.current;
    if ([...e.key].length !== 1 || e.key === ' ' || e.ctrlKey || e.altKey || e.metaKey || e.nativeEvent.isComposing) return;
    if (search || list.length === 0) return;
    const anchor = selectionRef.current.anchor;
    const at = typeAhead.step(e.key, anchor >= 0 && anchor < list.length ? anchor : -1);
    if (at < 0) return;
    e.preventDefault();
    e.stopPropagation();
    setSelection({ paths: [list[at].path], anchor: at });
    reveal(at);
  };

  const onItemClick = useCallback(
    (index: number, e: MouseEvent) => {
      const entry = shown[index];
      if (entry) setSelection(clickSelection(selectionRef.current, entry.path, index, shown, e));
    },
    [shown, setSelection],
  );
  const onItemOpen = useCallback((index: number) => shown[index] && open(shown[index]), [shown, open]);

  // Context menus: the page's own, or the desktop's when the pane is told to use it.
  const openMenu = useCallback(
    (e: MouseEvent, entry: Entry | null, column: number) => {
      e.preventDefault();
      e.stopPropagation();
      const folder = listFolderRef.current;
      const path = entry ? entry.path : folder;
      if (entry) {
        const index = shownRef.current.findIndex((x) => x.path === entry.path);
        setSelection(rightClickSelection(selectionRef.current, entry.path, index));
      } else if (!folder || isSftpPath(folder)) return;
      const fav = isFavoritePath(props.favorites, path);
      const actions = entry
        ? itemMenuActions(entry, fav, props.quickLaunch, props.sideGroups)
        : backgroundMenuActions(fav, props.quickLaunch, props.sideGroups);
      if (props.nativeShell) {
        if (entry && isSftpPath(entry.path)) return;
        shellContextMenu(path, 'Tarnwick', actions.map((a) => ({ label: a.label, action: a.action })), paneId, !entry).catch((err) =>
          console.error('shell_context_cmd failed', err),
        );
        return;
      }
      const items: MenuItem[] = [];
      if (entry) {
        items.push({ action: 'open', label: translate('menu.open'), danger: false });
        if (!isSftpPath(entry.path)) {
          items.push({ action: 'rename', label: translate('menu.rename'), danger: false });
          items.push({ action: 'delete', label: translate('common.delete'), danger: true });
        }
      }
      for (const a of actions) if (!(entry && a.action === 'reveal')) items.push({ ...a, danger: false });
      setMenu({ x: e.clientX, y: e.clientY, path, entry, column, items });
    },
    [props.favorites, props.quickLaunch, props.sideGroups, props.nativeShell, paneId, setSelection],
  );
  const chooseMenu = (action: string) => {
    const m = menu;
    setMenu(null);
    if (!m) return;
    if (action === 'open') {
      if (m.entry) open(m.entry);
      else navigate(m.path);
    } else if (action === 'rename' && m.entry) startRename(m.entry, m.column);
    else if (action === 'delete' && m.entry) setPendingDelete([m.entry]);
    else void emit('ctx-app-action', { action, path: m.path, paneId }).catch((e) => console.error('ctx-app-action failed', e));
  };
  const onItemMenu = useCallback((index: number, e: MouseEvent) => shown[index] && openMenu(e, shown[index], -1), [shown, openMenu]);

  // Dragging entries to another pane.
  const startDrag = useCallback(
    (entry: Entry, e: DragEvent) => {
      const sel = selectionRef.current.paths;
      const paths = sel.includes(entry.path) ? [...sel] : [entry.path];
      e.dataTransfer.setData(DRAG_TYPE, JSON.stringify({ paths, fromPath: cwdRef.current }));
      e.dataTransfer.effectAllowed = 'copyMove';
    },
    [cwdRef],
  );
  const onItemDrag = useCallback((index: number, e: DragEvent) => shown[index] && startDrag(shown[index], e), [shown, startDrag]);
  const carries = (e: DragEvent) => Array.from(e.dataTransfer.types).includes(DRAG_TYPE);
  const onDragOver = (e: DragEvent) => {
    if (!carries(e)) return;
    e.preventDefault();
    e.stopPropagation();
  };
  const onDrop = (e: DragEvent) => {
    if (!carries(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const payload = parseDropPayload(e.dataTransfer.getData(DRAG_TYPE));
    if (!payload || payload.fromPath.toLowerCase() === cwdRef.current.toLowerCase()) return;
    props.onDropPaths(listFolderRef.current, payload, paneId);
  };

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
  const onColumnMenu = useCallback((c: number, entry: Entry, e: MouseEvent) => openMenu(e, entry, c), [openMenu]);

  // Search hits: selected by their place among the shown entries, if they are there.
  const onHitClick = useCallback(
    (entry: Entry, e: MouseEvent) => {
      const index = shown.findIndex((x) => x.path === entry.path);
      setSelection(clickSelection(selectionRef.current, entry.path, index, shown, e));
    },
    [shown, setSelection],
  );
  const onHitMenu = useCallback((entry: Entry, e: MouseEvent) => openMenu(e, entry, -1), [openMenu]);

  const viewProps = {
    entries: shown,
    colors,
    buckets,
    layout,
    collapsed,
    onToggleBucket,
    selected,
    lang,
    scroller: listRef,
    viewport: size,
    scrollEpoch: p.scrollEpoch,
    rename: renameState,
    onItemClick,
    onItemOpen,
    onItemMenu,
    onItemDrag,
  };

  let content;
  if (p.loading) content = <div className="loading">…</div>;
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
        rename={renameState}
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

  const showEmpty = !p.loading && cwd !== '' && shownListing !== null && !columnsMode && !search && shown.length === 0;
  const trimmed = filter.trim();
  const { BatchRenameDialog } = props;

  return (
    <section
      className={active ? 'pane active' : 'pane'}
      tabIndex={0}
      onMouseDownCapture={props.onActivate}
      onKeyDown={onKeyDown}
      onDragOver={onDragOver}
      onDrop={onDrop}
      data-pane={paneId}
    >
      <div className="pane-toolbar">
        <button type="button" className="tbtn" title={translate('nav.back')} aria-label={translate('nav.back')} disabled={!p.history.back.length} onClick={back}>
          <Icon name="back" size={16} />
        </button>
        <button type="button" className="tbtn" title={translate('nav.forward')} aria-label={translate('nav.forward')} disabled={!p.history.fwd.length} onClick={forward}>
          <Icon name="forward" size={16} />
        </button>
        <button type="button" className="tbtn" title={translate('nav.up')} aria-label={translate('nav.up')} onClick={up}>
          <Icon name="up" size={16} />
        </button>
        <button type="button" className="tbtn" title={translate('nav.refresh')} aria-label={translate('nav.refresh')} onClick={p.refresh}>
          <Icon name="refresh" size={16} />
        </button>
        <AddressBar cwd={cwd} onNavigate={navigate} />
        <input
          type="search"
          className="filter-input"
          value={filter}
          placeholder={translate('filter.placeholder')}
          title={translate('search.hint')}
          spellCheck={false}
          onChange={(e) => {
            setFilter(e.target.value);
            setSearch(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              runSearch(filter);
            } else if (e.key === 'Escape') {
              // Drops the search; the filter text stays.
              e.preventDefault();
              setSearch(null);
            }
          }}
        />
      </div>
      <div className="list-area">
        <div className="listwrap" ref={listRef} onContextMenu={(e) => openMenu(e, null, -1)}>
          {content}
          {showEmpty && <div className="empty-note">{trimmed ? translate('empty.filter', { filter: trimmed }) : translate('empty.dir')}</div>}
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
        {p.error && <ErrorCard error={p.error} onDismiss={() => p.setError(null)} />}
      </div>
      <div className="pane-foot" data-active={active ? '1' : '0'} title={cwd}>
        {cwd || '—'}
      </div>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onChoose={chooseMenu} onClose={() => setMenu(null)} />}
      <DeleteDialog
        name={pendingDelete?.length ? baseName(pendingDelete[0].path) : null}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setPendingDelete(null)}
      />
      {BatchRenameDialog && batch && (
        <BatchRenameDialog dir={batch.dir} items={batch.items} onClose={() => setBatch(null)} onApplied={onBatchApplied} />
      )}
    </section>
  );
});
