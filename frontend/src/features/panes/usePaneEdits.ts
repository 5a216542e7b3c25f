// Changing the pane's entries: inline rename, and delete to the trash after
// a confirmation.
import { useCallback, useMemo, useState } from 'react';
import { listDir, renamePath, trash } from '../../api/backend';
import type { Entry, Prefs } from '../../api/types';
import { translate } from '../../i18n/i18n';
import { useShell, type ShellStore } from '../../stores/shell';
import type { PaneFolder } from './usePaneFolder';
import type { PaneView } from './usePaneView';
import type { RenameState } from './viewTypes';

interface Renaming {
  entry: Entry;
  parent: string;
  column: number;
  text: string;
}

export function usePaneEdits(p: PaneFolder, v: PaneView, shell: ShellStore, prefs: Prefs) {
  const [renaming, setRenaming] = useState<Renaming | null>(null);
  const { paneId, columns, setColumns, silentReload, refresh, liveness, fail, listFolderNow } = p;
  const { columnsMode } = v;

  // Inline rename: the old name is the entry's own, never one cut from its path.
  const startRename = useCallback(
    (entry: Entry, column: number) => {
      const parent = columnsMode && column >= 0 ? columns.paths[column] : listFolderNow();
      setRenaming({ entry, parent, column, text: entry.name });
    },
    [columnsMode, columns.paths, listFolderNow],
  );
  const commitRename = useCallback(
    (text: string) => {
      const r = renaming;
      setRenaming(null);
      if (!r) return;
      const newName = text.trim();
      const oldName = r.entry.name;
      if (!newName || newName === oldName) return;
      const alive = liveness();
      renamePath(r.parent, oldName, newName).then(
        () => {
          if (!alive()) return;
          shell.setNote(`${translate('menu.rename')} — ${oldName} → ${newName}`);
          // In the columns view the column that listed the entry is listed
          // again, and columns opened from the old name go.
          if (columnsMode && r.column > 0) {
            listDir(r.parent, prefs.showHidden, prefs.sortBy, prefs.sortDir).then(
              (listing) => {
                if (!alive() || !listing || !Array.isArray(listing.entries)) return;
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
          silentReload();
        },
        (e) => fail(e, r.entry.path),
      );
    },
    [renaming, columnsMode, shell, prefs.showHidden, prefs.sortBy, prefs.sortDir, setColumns, silentReload, liveness, fail],
  );
  const cancelRename = useCallback(() => setRenaming(null), []);
  const rename = useMemo(
    (): RenameState | null =>
      renaming
        ? { path: renaming.entry.path, text: renaming.text, column: renaming.column, onCommit: commitRename, onCancel: cancelRename }
        : null,
    [renaming, commitRename, cancelRename],
  );

  // The confirmation is the store's; the pane's own asks are its to answer.
  const pendingDelete = useShell((s) => (s.dialogs.deleteConfirm?.paneId === paneId ? s.dialogs.deleteConfirm.paths : null));
  const askDelete = useCallback(
    (entries: Entry[]) =>
      shell.openDeleteConfirm(
        paneId,
        entries.map((e) => e.path),
      ),
    [shell, paneId],
  );

  // Every entry is tried; the note counts the failures.
  const confirmDelete = useCallback(async () => {
    const target = shell.get().dialogs.deleteConfirm;
    if (target?.paneId !== paneId) return;
    shell.closeDeleteConfirm();
    const alive = liveness();
    let failed = 0;
    for (const path of target.paths) {
      try {
        await trash(path);
      } catch (err) {
        console.error('trash failed', err);
        failed++;
      }
    }
    if (!alive()) return;
    refresh();
    shell.setNote(failed ? `${translate('common.delete')} ×${failed}` : translate('ctx.deleted', { count: target.paths.length }));
  }, [paneId, refresh, liveness, shell]);

  return {
    rename,
    startRename,
    cancelRename,
    pendingDelete,
    askDelete,
    confirmDelete,
  };
}
