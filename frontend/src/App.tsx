import { useEffect, useState } from 'react';
import { ApiError, listDir, listDrives, watchSync } from './api/backend';
import { listen } from './api/shell';
import type { Listing } from './api/types';
import { updateVersion } from './api/version';
import { useLang } from './hooks/useLang';
import type { PinyinFn } from './lib/pinyin';

export interface AppServices {
  /** The on-demand pinyin converter for the type-ahead. */
  loadPinyin: () => Promise<PinyinFn | null>;
}

// A minimal root until the panes land: the version and the home folder.
export function App(_props: { services: AppServices }) {
  const lang = useLang();
  const [version, setVersion] = useState('');
  const [listing, setListing] = useState<Listing | null>(null);
  const [error, setError] = useState('');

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
    </div>
  );
}
