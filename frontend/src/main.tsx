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
import { installDragRegion } from './api/shell';
import { Sidebar } from './features/sidebar';
import { loadPinyin } from './lib/pinyin';
import { BatchRenameDialog } from './features/batch-rename';
import { SyncDialog } from './features/sync';
import { TemplateDialog } from './features/templates';
import { RemoteConnectionsDialog } from './features/remote';

// Before anything renders: the back end works on the first requests while
// the page draws its frame.
const starting = boot();
installDragRegion();
const root = document.getElementById('app');
if (root)
  createRoot(root).render(
    <AppShell
      starting={starting}
      services={{ loadPinyin }}
      slots={{ BatchRenameDialog, SyncDialog, TemplateDialog, SettingsPage, Sidebar, RemoteDialog: RemoteConnectionsDialog }}
    />,
  );
