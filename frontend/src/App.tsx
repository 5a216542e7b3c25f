import { useEffect, useState } from 'react';
import { invoke } from './shared/bridge';
import { useLang } from './useLang';
import type { PinyinFn } from './pinyin';

export interface AppServices {
  /** The on-demand pinyin converter for the type-ahead. */
  loadPinyin: () => Promise<PinyinFn | null>;
}

// The panes take their services from here once they land.
export function App(_props: { services: AppServices }) {
  const lang = useLang();
  const [version, setVersion] = useState('');

  useEffect(() => {
    let live = true;
    invoke<string>('update_version')
      .then((v) => live && setVersion(typeof v === 'string' ? v : ''))
      .catch((e) => console.error('update_version failed', e));
    return () => {
      live = false;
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
    </div>
  );
}
