import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import './theme/tokens.css';
import './theme/main.css';
import './app/shell.css';
import './features/panes/panes.css';
import './features/batch-rename/batch.css';
import './features/sidebar/sidebar.css';
import './features/sync/sync.css';
import './features/templates/templates.css';
import './features/remote/remote.css';
import { AppShell } from './app/AppShell';
import { boot } from './app/boot';
import { SettingsPage } from './features/settings';
import { installDragRegion, tooltipDropper } from './api/shell';
import { installTooltipWatch } from './ui/tooltips';
import { Sidebar } from './features/sidebar';
import { loadPinyin } from './lib/pinyin';
import { BatchRenameDialog } from './features/batch-rename';
import { SyncDialog } from './features/sync';
import { TemplateDialog } from './features/templates';
import { RemoteConnectionsDialog } from './features/remote';

// The first render waits for the stored state and the drives (asked for by
// the page's first lines, so mostly in already): the panes then start in
// their folders, whose listings are under way, rather than empty.
installDragRegion();
// In the window, tooltips that would stay behind their control go.
const dropTooltip = tooltipDropper();
if (dropTooltip) installTooltipWatch(dropTooltip);
const root = document.getElementById('app');
if (root)
  void boot().then((started) =>
    // At once, in the task that has what boot read, not a task later.
    flushSync(() =>
      createRoot(root).render(
        <AppShell
          started={started}
          services={{ loadPinyin }}
          slots={{ BatchRenameDialog, SyncDialog, TemplateDialog, SettingsPage, Sidebar, RemoteDialog: RemoteConnectionsDialog }}
        />,
      ),
    ),
  );
