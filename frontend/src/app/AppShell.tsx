// The main window's page: the stored state and preferences, one to four
// panes in their layout, the toolbar and status bar, the actions the panes
// hand up, and the dialogs the window hosts.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  favAdd,
  favRemove,
  folderViewSet,
  openPath,
  preview as readPreview,
  quickLaunchDetect,
  quickLaunchOpen,
  setPrefs as sendPrefs,
  sideGroupItemAdd,
  stateLog,
  watchSync,
  wsSave,
} from '../api/backend';
import { appWindow } from '../api/shell';
import { boot, DEFAULT_PREFS, mergePrefs, type Boot } from './boot';
import type { AppState, DriveInfo, LogRecord, Prefs, QlItem } from '../api/types';
import { updateVersion } from '../api/version';
import { WindowHeader, Toolbar } from '../features/header';
import { FilePane, type DropPayload, type PaneLauncher } from '../features/panes';
import { UpdateDialog, UpdateStatusButton, updateStatusText, useUpdateDialog } from '../features/update';
import { useClipboard } from '../hooks/useClipboard';
import { useBridgeEvent } from '../hooks/useEvent';
import { useLang } from '../hooks/useLang';
import { useUpdater } from '../hooks/useUpdater';
import { errorText } from '../i18n/errorText';
import { translate } from '../i18n/i18n';
import { isRemote } from '../lib/addresses';
import { resolveFolderView, viewDefaults } from '../lib/folderView';
import { baseName } from '../lib/paths';
import type { PinyinConverter } from '../lib/typeAhead';
import {
  isPosix,
  resizePanes,
  restoreWorkspace,
  syncSides,
  type Layout,
} from '../lib/workspace';
import { PaneRegistry, type PaneApi, type PaneStats } from '../stores/panes';
import { applyTheme } from '../theme/applyTheme';
import { onSystemSchemeChange } from '../theme/scheme';
import { failureText } from './failureText';
import { LedgerDialog } from './LedgerDialog';
import { PreviewDialog, type PreviewState } from './PreviewDialog';
import type { ShellSlots, SyncReportLike } from './slots';
import { StatusBar } from './StatusBar';
import { crossPaneTransfer, dropOnPane } from './transfers';

export interface AppServices {
  /** The on-demand pinyin converter for the type-ahead. */
  loadPinyin: () => Promise<PinyinConverter>;
}

const VIEW_CYCLE: Record<string, string> = { details: 'icons', icons: 'columns', columns: 'details' };
const NONE: never[] = [];
const NO_MAP: Record<string, never> = {};

const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : NONE);

export interface AppShellProps {
  services: AppServices;
  slots?: ShellSlots;
  /** The start-up requests already under way (see boot). */
  starting?: Promise<Boot>;
}

export function AppShell({ services, slots = {}, starting }: AppShellProps) {
  const lang = useLang();
  const clipboard = useClipboard();
  const updater = useUpdater();
  const updateDialog = useUpdateDialog(updater.state);

  const [prefs, setPrefsCopy] = useState<Prefs>(DEFAULT_PREFS);
  const prefsRef = useRef(prefs);
  const [state, setState] = useState<AppState | null>(null);
  const [drives, setDrives] = useState<DriveInfo[]>([]);
  const [nativeShell, setNativeShell] = useState(true);
  const [mode, setMode] = useState<'browser' | 'settings'>('browser');
  const [layout, setLayout] = useState<Layout>('two');
  const [panePaths, setPanePaths] = useState<string[]>(['', '']);
  const [restored, setRestored] = useState(false);
  const [active, setActive] = useState(0);
  const activeRef = useRef(active);
  activeRef.current = active;
  const [registry] = useState(() => new PaneRegistry());
  const [stats, setStats] = useState<Record<number, PaneStats>>({});
  const [note, setNote] = useState('');
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [launchers, setLaunchers] = useState<QlItem[]>([]);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const [previewBusy, setPreviewBusy] = useState(false);
  const previewSeq = useRef(0);
  const [ledger, setLedger] = useState<LogRecord[] | null>(null);
  const [remoteOpen, setRemoteOpen] = useState(false);
  const [syncOpen, setSyncOpen] = useState(false);
  const [template, setTemplate] = useState<{ dir: string; paneId: number } | null>(null);
  const [version, setVersion] = useState('');
  const [maximized, setMaximized] = useState(false);

  const detectLaunchers = useCallback(() => {
    quickLaunchDetect().then(
      (list) => {
        if (Array.isArray(list)) setLaunchers(list);
      },
      (e) => console.error('ql detect failed', e),
    );
  }, []);

  /** Every reply that carries the whole state replaces the copy, never merged. */
  const replaceState = useCallback(
    (next: AppState) => {
      if (typeof next !== 'object' || next === null) return;
      setState(next);
      detectLaunchers();
    },
    [detectLaunchers],
  );

  const applyPrefs = useCallback((next: Prefs) => {
    prefsRef.current = next;
    setPrefsCopy(next);
    applyTheme(next);
  }, []);

  /** A preference change applies at once; its reply replaces the state copy. */
  const changePrefs = useCallback(
    (patch: Partial<Prefs>) => {
      applyPrefs({ ...prefsRef.current, ...patch });
      sendPrefs(patch).then(replaceState, () => setNote(translate('err.io')));
    },
    [applyPrefs, replaceState],
  );

  // The system's scheme decides the theme "system" whenever it changes.
  useEffect(() => onSystemSchemeChange(() => applyTheme(prefsRef.current)), []);

  // Start-up: the stored state and the drives (asked for by the script's
  // first lines, or now), then the layout and pane folders.
  useEffect(() => {
    let live = true;
    (async () => {
      const { stored, drives: list } = await (starting ?? boot());
      if (!live) return;
      if (stored) {
        replaceState(stored);
        applyPrefs(mergePrefs(prefsRef.current, stored.prefs));
      }
      setDrives(list);
      setNativeShell(!isPosix(list));
      const ws = restoreWorkspace(stored, list);
      setLayout(ws.layout);
      setPanePaths(ws.panes);
      setRestored(true);
    })();
    updateVersion().then(
      (v) => live && setVersion(typeof v === 'string' ? v : ''),
      (e) => console.error('update_version failed', e),
    );
    return () => {
      live = false;
    };
  }, [replaceState, applyPrefs, starting]);

  // After the restore, every change of the layout or of a pane's folder
  // tells the watcher what to watch and saves the workspace.
  const workspaceKey = JSON.stringify([layout, panePaths]);
  useEffect(() => {
    if (!restored) return;
    const [l, paths] = JSON.parse(workspaceKey) as [string, string[]];
    const local = paths.filter((p) => p !== '' && !isRemote(p));
    if (local.length) void watchSync(local);
    void wsSave(l, paths);
  }, [restored, workspaceKey]);

  // The window's maximised state, at start and after every resize.
  useEffect(() => {
    let live = true;
    const ask = () =>
      appWindow.isMaximized().then(
        (m) => {
          if (!live) return;
          document.documentElement.classList.toggle('maximized', m);
          setMaximized(m);
        },
        () => {},
      );
    void ask();
    let off: (() => void) | null = null;
    appWindow.onResized(() => void ask()).then(
      (u) => (live ? (off = u) : u()),
      (e) => console.error('onResized listen failed', e),
    );
    return () => {
      live = false;
      off?.();
    };
  }, []);

  // What the panes are given, each value kept while its source stays.
  const favorites = state?.favorites ?? NONE;
  const colorRules = state?.colorRules ?? NONE;
  const shortcuts = state?.shortcuts ?? NO_MAP;
  const folderViews = state?.folderViews ?? NO_MAP;
  const groups = state?.sideGroups;
  const sideGroups = useMemo(() => asList<{ id: string; name: string }>(groups).map((g) => ({ id: g.id, name: g.name })), [groups]);
  const paneLaunchers = useMemo(
    (): PaneLauncher[] => launchers.filter((l) => l.enabled && l.available).map((l) => ({ id: l.id, name: l.name, scope: l.scope })),
    [launchers],
  );

  const onCwdChanged = useCallback((index: number, path: string) => {
    setPanePaths((ps) => (index < ps.length && ps[index] !== path ? ps.map((p, i) => (i === index ? path : p)) : ps));
  }, []);
  const onStats = useCallback((record: PaneStats) => setStats((s) => ({ ...s, [record.paneId]: record })), []);
  const registerApi = useCallback((index: number, api: PaneApi | null) => registry.set(index, api), [registry]);
  const activators = useRef(new Map<number, () => void>());
  const activatorOf = (i: number) => {
    let f = activators.current.get(i);
    if (!f) activators.current.set(i, (f = () => setActive(i)));
    return f;
  };

  const onDropPaths = useCallback(
    (destDir: string, payload: DropPayload, paneIndex: number) => dropOnPane(registry, destDir, payload, paneIndex, setNote),
    [registry],
  );

  // The "tc" scheme's cross-pane keys; any other scheme leaves them to the panes.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (prefsRef.current.keymap !== 'tc' || (e.key !== 'F5' && e.key !== 'F6')) return;
      if (crossPaneTransfer(registry, activeRef.current, e.key, setNote)) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [registry]);

  const openPreview = useCallback((path: string) => {
    const name = baseName(path);
    const mine = ++previewSeq.current;
    setPreviewBusy(true);
    setPreview({ name, text: '', truncated: false, binary: false });
    readPreview(path)
      .then(
        (head) => {
          if (mine !== previewSeq.current) return;
          setPreview((cur) => (cur ? { name, text: String(head?.text ?? ''), truncated: !!head?.truncated, binary: !!head?.binary } : cur));
        },
        (e) => {
          if (mine !== previewSeq.current) return;
          setNote(failureText(e));
          setPreview(null);
        },
      )
      .finally(() => {
        if (mine === previewSeq.current) setPreviewBusy(false);
      });
  }, []);
  const closePreview = useCallback(() => {
    previewSeq.current++;
    setPreview(null);
    setPreviewBusy(false);
  }, []);

  // Actions the panes' context menus hand up.
  useBridgeEvent<{ action?: unknown; path?: unknown; paneId?: unknown }>('ctx-app-action', (payload) => {
    const action = typeof payload?.action === 'string' ? payload.action : '';
    const path = typeof payload?.path === 'string' ? payload.path : '';
    const paneId = typeof payload?.paneId === 'number' ? payload.paneId : -1;
    const fail = (e: unknown) => setNote(failureText(e));
    const stateThen = (key: 'group.added' | 'fav.add' | 'fav.remove') => (s: AppState) => {
      replaceState(s);
      setNote(translate(key));
    };
    if (action === 'reveal') openPath(path, true).catch(() => setNote(errorText('notFound', path)));
    else if (action === 'preview') openPreview(path);
    else if (action === 'copyPath') {
      Promise.resolve()
        .then(() => navigator.clipboard.writeText(path))
        .then(() => setNote(translate('menu.copyPath')), fail);
    } else if (action.startsWith('openWith:')) quickLaunchOpen(path, action.slice('openWith:'.length)).catch(fail);
    else if (action.startsWith('groupAdd:')) sideGroupItemAdd(action.slice('groupAdd:'.length), path).then(stateThen('group.added'), fail);
    else if (action === 'newFromTemplate') setTemplate({ dir: path, paneId });
    else if (action === 'paste') void registry.get(paneId)?.paste?.();
    else if (action === 'refresh') registry.get(paneId)?.refresh();
    else if (action === 'fav') favAdd(path).then(stateThen('fav.add'), fail);
    else if (action === 'unfav') favRemove(path).then(stateThen('fav.remove'), fail);
  });

  const chooseLayout = useCallback(
    (next: Layout) => {
      const r = resizePanes(panePaths, active, next);
      setLayout(next);
      setPanePaths(r.paths);
      setActive(r.active);
      setMenu(null);
    },
    [panePaths, active],
  );

  const activePath = panePaths[active] ?? '';
  const activeView = resolveFolderView(folderViews, activePath, viewDefaults(prefs)).viewMode;
  const cycleView = () => {
    const next = VIEW_CYCLE[activeView] ?? 'details';
    if (activePath) {
      folderViewSet(activePath, { viewMode: next, sortBy: null, sortDir: null, groupBy: null }).then(replaceState, (e) =>
        setNote(failureText(e)),
      );
    } else changePrefs({ viewMode: next });
  };

  const openLedger = () => {
    stateLog(50).then(
      (list) => setLedger(asList<LogRecord>(list)),
      () => setLedger([]),
    );
  };

  const onSyncApplied = useCallback(
    (report: SyncReportLike, left: string, right: string) => {
      setSyncOpen(false);
      setNote(translate('sync.done', { done: report.done, fail: report.failed }));
      for (const pane of registry.showing(left, right)) pane.refresh();
    },
    [registry],
  );
  const onTemplateCreated = useCallback(
    (_path: string, name: string) => {
      setNote(translate('tpl.created', { name }));
      if (template) registry.get(template.paneId)?.refresh();
    },
    [registry, template],
  );

  const { Sidebar, SettingsPage, RemoteDialog, SyncDialog, TemplateDialog } = slots;
  const sides = syncSides(panePaths, active);

  return (
    <div className="app" onContextMenu={(e) => e.preventDefault()} onClick={() => menu && setMenu(null)}>
      <WindowHeader
        title="Tarnwick"
        lang={lang}
        maximized={maximized}
        onMinimize={() => void appWindow.minimize().catch(() => {})}
        onMaximize={() => void appWindow.toggleMaximize().catch(() => {})}
        onClose={() => void appWindow.close().catch(() => {})}
      />
      {mode === 'browser' ? (
        <>
          <Toolbar
            layout={layout}
            showHidden={prefs.showHidden}
            viewMode={activeView}
            menu={menu}
            onMenu={setMenu}
            onLayout={chooseLayout}
            onToggleHidden={() => changePrefs({ showHidden: !prefsRef.current.showHidden })}
            onCycleView={cycleView}
            onSync={SyncDialog ? () => setSyncOpen(true) : undefined}
          />
          <div className="body">
            {Sidebar && (
              <Sidebar
                drives={drives}
                state={state}
                activePath={activePath}
                onNavigate={(path) => registry.get(activeRef.current)?.navigate(path)}
                onStateChanged={replaceState}
                onNote={setNote}
                onOpenRemote={() => setRemoteOpen(true)}
                onOpenSettings={() => setMode('settings')}
                activePane={() => registry.get(activeRef.current)}
              />
            )}
            <div className={`panes layout-${layout}`}>
              {panePaths.map((path, i) => (
                <FilePane
                  key={i}
                  paneId={i}
                  initialPath={path}
                  prefs={prefs}
                  lang={lang}
                  favorites={favorites}
                  active={i === active}
                  onActivate={activatorOf(i)}
                  onCwdChanged={onCwdChanged}
                  onStats={onStats}
                  onNote={setNote}
                  onDropPaths={onDropPaths}
                  registerApi={registerApi}
                  quickLaunch={paneLaunchers}
                  colorRules={colorRules}
                  shortcuts={shortcuts}
                  sideGroups={sideGroups}
                  folderViews={folderViews}
                  onStateChanged={replaceState}
                  nativeShell={nativeShell}
                  loadPinyin={services.loadPinyin}
                  BatchRenameDialog={slots.BatchRenameDialog}
                />
              ))}
            </div>
          </div>
        </>
      ) : (
        SettingsPage && (
          <SettingsPage
            theme={prefs.theme}
            lang={prefs.lang}
            keymap={prefs.keymap}
            onPrefs={changePrefs}
            onBack={() => setMode('browser')}
            about={{
              version,
              statusText: updater.state ? updateStatusText(updater.state) : '',
              checking: updater.checking,
              onCheck: async () => (await updater.checkNow()).status,
            }}
            ql={{ items: launchers, reload: detectLaunchers, onState: replaceState }}
            color={{ rules: asList(state?.colorRules), onState: replaceState }}
            shortcuts={{ overrides: state?.shortcuts ?? {}, onState: replaceState }}
            view={{
              groupBy: prefs.groupBy,
              columns: prefs.columns,
              sortBy: prefs.sortBy,
              sortDir: prefs.sortDir,
              viewMode: prefs.viewMode,
              presets: asList(state?.viewPresets),
              current: { groupBy: prefs.groupBy, columns: prefs.columns, sortBy: prefs.sortBy, sortDir: prefs.sortDir, viewMode: prefs.viewMode },
              onPrefs: changePrefs,
              onState: replaceState,
            }}
          />
        )
      )}
      <StatusBar
        stats={stats[active]}
        clipboard={clipboard}
        note={note}
        update={<UpdateStatusButton state={updater.state} dismissed={updateDialog.dismissed} onClick={updateDialog.reopen} />}
        onLedger={openLedger}
      />
      <PreviewDialog preview={preview} busy={previewBusy} onClose={closePreview} />
      <LedgerDialog records={ledger} onClose={() => setLedger(null)} />
      <UpdateDialog
        state={updater.state}
        open={updateDialog.open}
        onLater={updateDialog.later}
        onAccept={updater.acceptUpdate}
        onInstall={updater.install}
        onNote={setNote}
      />
      {RemoteDialog && remoteOpen && (
        <RemoteDialog
          conns={asList(state?.remoteConns)}
          onChanged={(conns) => setState((s) => (s ? { ...s, remoteConns: conns } : s))}
          onClose={() => setRemoteOpen(false)}
        />
      )}
      {SyncDialog && syncOpen && (
        <SyncDialog initLeft={sides.left} initRight={sides.right} onClose={() => setSyncOpen(false)} onApplied={onSyncApplied} />
      )}
      {TemplateDialog && template && (
        <TemplateDialog dir={template.dir} onClose={() => setTemplate(null)} onCreated={onTemplateCreated} />
      )}
    </div>
  );
}
