// The actions a pane's context menu hands up to the shell as the page event
// "ctx-app-action": each reaches the back end, the store or another pane.
import { favAdd, favRemove, openPath, quickLaunchOpen, sideGroupItemAdd } from '../api/backend';
import type { AppState } from '../api/types';
import { errorText } from '../i18n/errorText';
import { translate } from '../i18n/i18n';
import type { ShellStore } from '../stores/shell';

export interface AppActionPayload {
  action?: unknown;
  path?: unknown;
  paneId?: unknown;
}

/** Runs one handed-up action; unknown actions are ignored. */
export function runAppAction(payload: AppActionPayload | null | undefined, shell: ShellStore): void {
  const action = typeof payload?.action === 'string' ? payload.action : '';
  const path = typeof payload?.path === 'string' ? payload.path : '';
  const paneId = typeof payload?.paneId === 'number' ? payload.paneId : -1;
  const stateThen = (key: 'group.added' | 'fav.add' | 'fav.remove') => (s: AppState) => {
    shell.replaceState(s);
    shell.setNote(translate(key));
  };
  if (action === 'reveal') openPath(path, true).catch(() => shell.setNote(errorText('notFound', path)));
  else if (action === 'preview') shell.openPreview(path);
  else if (action === 'copyPath') {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(path))
      .then(() => shell.setNote(translate('menu.copyPath')), shell.fail);
  } else if (action.startsWith('openWith:')) quickLaunchOpen(path, action.slice('openWith:'.length)).catch(shell.fail);
  else if (action.startsWith('groupAdd:'))
    sideGroupItemAdd(action.slice('groupAdd:'.length), path).then(stateThen('group.added'), shell.fail);
  else if (action === 'newFromTemplate') shell.openTemplate({ dir: path, paneId });
  else if (action === 'paste') void shell.panes.paste(paneId);
  else if (action === 'refresh') shell.panes.refresh(paneId);
  else if (action === 'fav') favAdd(path).then(stateThen('fav.add'), shell.fail);
  else if (action === 'unfav') favRemove(path).then(stateThen('fav.remove'), shell.fail);
}
