// The main window's page: one to four panes in their layout beside the side
// bar, the toolbar and status bar, and the dialogs the window hosts. The
// page's state, each pane's included, lives in the shell store; this
// component lays it out and gives each pane its id.
import { useCallback, useEffect, useState, type ComponentType } from 'react';
import { folderViewSet } from '../api/backend';
import { appWindow } from '../api/shell';
import { updateVersion } from '../api/version';
import { WindowHeader, Toolbar } from '../features/header';
import { FilePane, type DropPayload } from '../features/panes';
import { UpdateDialog, UpdateStatusButton, updateStatusText, useUpdateDialog } from '../features/update';
import { useClipboard } from '../hooks/useClipboard';
import { useBridgeEvent } from '../hooks/useEvent';
import { useLang } from '../hooks/useLang';
import { useMaximized } from '../hooks/useMaximized';
import { useUpdater } from '../hooks/useUpdater';
import { resolveFolderView, viewDefaults } from '../lib/folderView';
import { translate } from '../i18n/i18n';
import type { PinyinConverter } from '../lib/typeAhead';
import { syncSides, type Layout } from '../lib/workspace';
import { ShellProvider, ShellStore, useShell } from '../stores/shell';
import { onSystemSchemeChange } from '../theme/scheme';
import { applyTheme } from '../theme/applyTheme';
import { returnFocus, setFocusHome } from '../ui/focusHome';
import { runAppAction, type AppActionPayload } from './appActions';
import type { Boot } from './boot';
import { LedgerDialog } from './LedgerDialog';
import { PreviewDialog } from './PreviewDialog';
import type { BatchReportLike, SettingsPageProps, ShellSlots, SyncReportLike } from './slots';
import { SettingsInShell } from './SettingsInShell';
import { StatusBar } from './StatusBar';
import { crossPaneTransfer, dropOnPane } from './transfers';
import { useWorkspace } from './useWorkspace';

export interface AppServices {
  /** The on-demand pinyin converter for the type-ahead. */
  loadPinyin: () => Promise<PinyinConverter>;
}

const VIEW_CYCLE: Record<string, string> = { details: 'icons', icons: 'columns', columns: 'details' };
const NONE: never[] = [];
const NO_MAP: Record<string, never> = {};

const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : NONE);

/** Gives the pane's list the keyboard focus. */
const focusPane = (id: number) => document.querySelector<HTMLElement>(`section.pane[data-pane="${id}"]`)?.focus({ preventScroll: true });

export interface AppShellProps {
  services: AppServices;
  slots?: ShellSlots;
  /** What the start-up read before the first render (see boot): the panes start in their folders. */
  started?: Boot;
}

/** The page with a store of its own, so that every mount starts fresh. */
export function AppShell(props: AppShellProps) {
  const [shell] = useState(() => {
    const store = new ShellStore();
    if (props.started?.stored) store.loadStored(props.started.stored);
    return store;
  });
  return (
    <ShellProvider value={shell}>
      <ShellLayout {...props} shell={shell} />
    </ShellProvider>
  );
}

function ShellLayout({ services, slots = {}, started, shell }: AppShellProps & { shell: ShellStore }) {
  const lang = useLang();
  const clipboard = useClipboard();
  const updater = useUpdater();
  const updateDialog = useUpdateDialog(updater.state);
  const maximized = useMaximized();
  const ws = useWorkspace(shell, started);
  const { layout, panePaths, active } = ws;

  const state = useShell((s) => s.state);
  const prefs = useShell((s) => s.prefs);
  const note = useShell((s) => s.note);
  const mode = useShell((s) => s.mode);
  const dialogs = useShell((s) => s.dialogs);
  const panes = shell.panes;

  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);

  // A closed dialog or menu hands the keyboard back to the active pane's list.
  useEffect(() => setFocusHome(() => focusPane(shell.get().activePane)), [shell]);

  // The system's scheme decides the theme "system" whenever it changes.
  useEffect(() => onSystemSchemeChange(() => applyTheme(shell.get().prefs)), [shell]);

  useEffect(() => {
    let live = true;
    updateVersion().then(
      (v) => live && shell.setVersion(typeof v === 'string' ? v : ''),
      (e) => console.error('update_version failed', e),
    );
    return () => {
      live = false;
    };
  }, [shell]);

  const folderViews = state?.folderViews ?? NO_MAP;

  const onDropPaths = useCallback(
    (destDir: string, payload: DropPayload, paneIndex: number) => dropOnPane(panes, destDir, payload, paneIndex, shell.setNote),
    [panes, shell],
  );

  // The "tc" scheme's cross-pane keys; any other scheme leaves them to the panes.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (shell.get().prefs.keymap !== 'tc' || (e.key !== 'F5' && e.key !== 'F6')) return;
      if (crossPaneTransfer(panes, shell.get().activePane, e.key, shell.setNote)) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [panes, shell]);

  useBridgeEvent<AppActionPayload>('ctx-app-action', (payload) => runAppAction(payload, shell));

  // Once the layout chosen from the menu is drawn, the focus goes to the active list.
  const [picked, setPicked] = useState(0);
  useEffect(() => {
    if (picked) returnFocus();
  }, [picked]);
  const chooseLayout = (next: Layout) => {
    setPicked((n) => n + 1);
    ws.chooseLayout(next);
    setMenu(null);
  };

  const activePath = panePaths[active] ?? '';
  const activeView = resolveFolderView(folderViews, activePath, viewDefaults(prefs)).viewMode;
  const cycleView = () => {
    const next = VIEW_CYCLE[activeView] ?? 'details';
    if (activePath) {
      folderViewSet(activePath, { viewMode: next, sortBy: null, sortDir: null, groupBy: null }).then(shell.replaceState, shell.fail);
    } else shell.changePrefs({ viewMode: next });
  };

  const onSyncApplied = useCallback(
    (report: SyncReportLike, left: string, right: string) => {
      // With failures the dialog stays open on them.
      if (report.failed === 0) shell.closeSync();
      shell.setNote(translate('sync.done', { done: report.done, fail: report.failed }));
      for (const id of panes.showing(left, right)) panes.refresh(id);
    },
    [panes, shell],
  );
  const template = dialogs.template;
  const onTemplateCreated = useCallback(
    (_path: string, name: string) => {
      shell.setNote(translate('tpl.created', { name }));
      if (template) panes.refresh(template.paneId);
    },
    [panes, template, shell],
  );
  const batch = dialogs.batchRename;
  const onBatchApplied = useCallback(
    (report: BatchReportLike) => {
      shell.closeBatchRename();
      shell.setNote(translate('batch.done', { done: report.done, fail: report.failed }));
      if (batch) panes.silentReload(batch.paneId);
    },
    [panes, batch, shell],
  );

  const { Sidebar, SettingsPage, RemoteDialog, SyncDialog, TemplateDialog, BatchRenameDialog } = slots;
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
            onToggleHidden={() => shell.changePrefs({ showHidden: !shell.get().prefs.showHidden })}
            onCycleView={cycleView}
            onSync={SyncDialog ? shell.openSync : undefined}
          />
          <div className="body">
            {Sidebar && (
              <Sidebar
                drives={ws.drives}
                activePath={activePath}
                onNavigate={(path) => panes.navigate(shell.get().activePane, path)}
                activePaneId={active}
              />
            )}
            <div className={`panes layout-${layout}`}>
              {panePaths.map((path, i) => (
                <FilePane
                  key={i}
                  paneId={i}
                  initialPath={path}
                  active={i === active}
                  onActivate={ws.activatorOf(i)}
                  onCwdChanged={ws.onCwdChanged}
                  onDropPaths={onDropPaths}
                  nativeShell={ws.nativeShell}
                  loadPinyin={services.loadPinyin}
                />
              ))}
            </div>
          </div>
        </>
      ) : (
        SettingsPage && (
          <SettingsWithVersion
            Page={SettingsPage}
            about={{
              statusText: updater.state ? updateStatusText(updater.state) : '',
              checking: updater.checking,
              onCheck: async () => (await updater.checkNow()).status,
            }}
          />
        )
      )}
      <StatusBar
        paneId={active}
        clipboard={clipboard}
        note={note}
        update={<UpdateStatusButton state={updater.state} dismissed={updateDialog.dismissed} onClick={updateDialog.reopen} />}
        onLedger={shell.openLedger}
      />
      <PreviewDialog preview={dialogs.preview} busy={dialogs.previewBusy} onClose={shell.closePreview} />
      <LedgerDialog records={dialogs.ledger} onClose={shell.closeLedger} />
      <UpdateDialog
        state={updater.state}
        open={updateDialog.open}
        onLater={updateDialog.later}
        onAccept={updater.acceptUpdate}
        onInstall={updater.install}
        onNote={shell.setNote}
      />
      {RemoteDialog && dialogs.remote && (
        <RemoteDialog conns={asList(state?.remoteConns)} onChanged={shell.replaceRemoteConns} onClose={shell.closeRemote} />
      )}
      {SyncDialog && dialogs.sync && (
        <SyncDialog initLeft={sides.left} initRight={sides.right} onClose={shell.closeSync} onApplied={onSyncApplied} />
      )}
      {TemplateDialog && template && <TemplateDialog dir={template.dir} onClose={shell.closeTemplate} onCreated={onTemplateCreated} />}
      {BatchRenameDialog && batch && (
        <BatchRenameDialog dir={batch.dir} items={batch.items} onClose={shell.closeBatchRename} onApplied={onBatchApplied} />
      )}
    </div>
  );
}

/** The settings page with the version read at start-up, which no other part shows (nor re-renders for). */
function SettingsWithVersion({
  Page,
  about,
}: {
  Page: ComponentType<SettingsPageProps>;
  about: Omit<SettingsPageProps['about'], 'version'>;
}) {
  const version = useShell((s) => s.version);
  return <SettingsInShell Page={Page} about={{ ...about, version }} />;
}
