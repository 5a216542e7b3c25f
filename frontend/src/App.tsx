import { useEffect, useRef, useState } from 'react';
import { ApiError, listDir, listDrives, stateGet, watchSync } from './api/backend';
import { listen } from './api/shell';
import type { Listing, Prefs } from './api/types';
import { updateVersion } from './api/version';
import { UpdateDialog, UpdateStatusButton, useUpdateDialog } from './features/update';
import { useLang } from './hooks/useLang';
import { useUpdater } from './hooks/useUpdater';
import type { PinyinFn } from './lib/pinyin';
import { applyTheme } from './theme/applyTheme';
import { onSystemSchemeChange } from './theme/scheme';
import './App.css';

export interface AppServices {
  /** The on-demand pinyin converter for the type-ahead. */
  loadPinyin: () => Promise<PinyinFn | null>;
}

// A minimal root until the panes land: the version, the home folder, the
// status bar and the update dialog.
export function App(_props: { services: AppServices }) {
  const lang = useLang();
  const [version, setVersion] = useState('');
  const [listing, setListing] = useState<Listing | null>(null);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const prefs = useRef<Partial<Prefs>>({});
  const updater = useUpdater();
  const dialog = useUpdateDialog(updater.state);

  useEffect(() => {
    stateGet()
      .then((s) => {
        prefs.current = s.prefs;
        applyTheme(s.prefs);
      })
      .catch((e) => console.error('state_get_cmd failed', e));
    return onSystemSchemeChange(() => applyTheme(prefs.current));
  }, []);

  useEffect(() => {
    let live = true;
    updateVersion()
      .then((v) => live && setVersion(typeof v === 'string' ? v : ''))
      .catch((e) => console.error('update_version failed', e));
    let home = '';
    const load = () =>
      listDir(home, false, 'name', 'asc')
        .then((l) => {
          if (!live) return;
          setListing(l);
          setError('');
        })
        .catch((e) => live && setError(ApiError.wrap(e).message));
    listDrives()
      .then((drives) => {
        if (!drives.length) return;
        home = drives[0].root;
        void watchSync([home]);
        return load();
      })
      .catch((e) => live && setError(ApiError.wrap(e).message));
    // A change in the shown folder reloads it quietly.
    const unlisten = listen<{ path?: string }>('fs-changed', ({ payload }) => {
      if (home && typeof payload?.path === 'string' && payload.path.toLowerCase() === home.toLowerCase()) void load();
    }).catch((e) => {
      console.error('fs-changed listen failed', e);
      return () => {};
    });
    return () => {
      live = false;
      void unlisten.then((u) => u());
    };
  }, []);

  return (
    <div className="app" data-lang={lang}>
      <header className="app-header" data-tw-drag-region="">
        <strong>Tarnwick</strong>
        <span className="ver" id="app-version">
          {version}
        </span>
      </header>
      <main className="app-home">
        {listing && (
          <>
            <h2 id="home-path">{listing.path}</h2>
            <ul id="home-entries">
              {listing.entries.map((e) => (
                <li key={e.name} className={e.isDir ? 'dir' : 'file'}>
                  {e.name}
                </li>
              ))}
            </ul>
          </>
        )}
        {error && <p id="home-error">{error}</p>}
      </main>
      <footer className="statusbar">
        <span className="status-gap" />
        <UpdateStatusButton state={updater.state} dismissed={dialog.dismissed} onClick={dialog.reopen} />
        {note && <span className="status-note">{note}</span>}
      </footer>
      <UpdateDialog
        state={updater.state}
        open={dialog.open}
        onLater={dialog.later}
        onAccept={updater.acceptUpdate}
        onInstall={updater.install}
        onNote={setNote}
      />
    </div>
  );
}
