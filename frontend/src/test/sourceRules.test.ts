import { describe, expect, it } from 'vitest';
import { areaOf, checkSourceRules, importsOf, type SourceFiles } from './sourceRules';

// The whole source tree as text, keyed by its path under src/.
const raw = import.meta.glob<string>('/src/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
const tree: SourceFiles = Object.fromEntries(Object.entries(raw).map(([p, text]) => [p.replace(/^\/src\//, ''), text]));

describe('the source tree', () => {
  it('is found', () => {
    expect(Object.keys(tree)).toContain('bridge/bridge.ts');
    expect(Object.keys(tree)).toContain('trayMenu.ts');
  });

  it('keeps the layering', () => {
    expect(checkSourceRules(tree)).toEqual([]);
  });
});

describe('the check', () => {
  const ok: SourceFiles = {
    'bridge/bridge.ts': 'export const invoke = 1; (globalThis as any).__TW_TRANSPORT__;',
    'bridge/bridge.test.ts': "import { readText } from '../test/repoFile';",
    'api/backend.ts': "import { invoke } from '../bridge/bridge';",
    'lib/format.ts': "import { translate } from '../i18n/i18n';",
    'i18n/i18n.ts': "import { DICTIONARY } from './dictionary';",
    'i18n/dictionary.ts': 'export const DICTIONARY = {};',
    'features/header/Header.tsx': "import { Icon } from '../../ui/Icon';\nimport { listDir } from '../../api/backend';",
    'ui/Icon.tsx': "import { useState } from 'react';",
    'trayMenu.ts': "import './theme/tokens.css';\nimport { translate } from './i18n/i18n';",
  };

  it('accepts a tree that keeps the rules', () => {
    expect(checkSourceRules(ok)).toEqual([]);
  });

  it.each([
    [
      'a feature calling the bridge',
      { 'features/panes/Pane.tsx': "import { invoke } from '../../bridge/bridge';" },
      'only api/ imports bridge/',
    ],
    ['a hook calling the bridge', { 'hooks/useX.ts': "import { listen } from '../bridge/bridge';" }, 'only api/ imports bridge/'],
    ['a type-only import of the bridge', { 'ui/X.tsx': "import type { Transport } from '../bridge/bridge';" }, 'only api/ imports bridge/'],
    ['a re-export of the bridge', { 'stores/s.ts': "export { invoke } from '../bridge/bridge';" }, 'only api/ imports bridge/'],
    ['a dynamic import of the bridge', { 'App.tsx': "const b = await import('./bridge/bridge');" }, 'only api/ imports bridge/'],
    ['the bridge leaning on the api', { 'bridge/extra.ts': "import { x } from '../api/backend';" }, 'bridge/ imports nothing else'],
    [
      'a feature importing another',
      { 'features/panes/Pane.tsx': "import { Side } from '../sidebar/Side';" },
      'a feature imports no other feature',
    ],
    ['lib importing React', { 'lib/x.ts': "import { useMemo } from 'react';" }, 'lib/ imports no React'],
    ['lib importing a component', { 'lib/x.ts': "import { Icon } from '../ui/Icon';" }, 'lib/ builds only on lib/ and i18n/'],
    ['a component in lib', { 'lib/X.tsx': 'export const X = 1;' }, 'lib/ holds no components'],
    ['i18n importing React', { 'i18n/useT.ts': "import { useSyncExternalStore } from 'react';" }, 'i18n/ imports no React'],
    ['ui importing a feature', { 'ui/Card.tsx': "import { Pane } from '../features/panes/Pane';" }, 'ui/ imports no feature'],
    ['a page naming the transport', { 'App.tsx': 'window.__TW_TRANSPORT__.invoke("x", {});' }, 'only bridge/ touches the transport'],
    [
      'a component rendering markup',
      { 'ui/Note.tsx': 'export const N = (p) => <p dangerouslySetInnerHTML={{ __html: p.t }} />;' },
      'never parsed as markup',
    ],
    ['a page writing markup', { 'trayMenu.ts': 'label.innerHTML = name;' }, 'never parsed as markup'],
    [
      'a feature leaning on the shell',
      { 'features/panes/Pane.tsx': "import { AppShell } from '../../app/AppShell';" },
      "only the page's entry imports app/",
    ],
    [
      'a test helper in a feature folder',
      { 'features/panes/testing.tsx': "import { render } from '../../test/render';" },
      'test helpers live there',
    ],
    [
      'the page leaning on a test helper',
      { 'app/Shell.tsx': "import { installFakeTransport } from '../test/fakeTransport';" },
      'only tests import test/',
    ],
    [
      'a remote prefix outside the address module',
      { 'features/panes/Pane.tsx': "const remote = p.startsWith('ftp://');" },
      'remote-address prefixes are known to lib/addresses.ts alone',
    ],
    ['the tray page reaching React', { 'trayMenu.ts': "import { Icon } from './ui/Icon';" }, 'tray page loads no components'],
  ])('refuses %s', (_name, extra, message) => {
    const problems = checkSourceRules({ ...ok, ...extra });
    expect(problems.length).toBeGreaterThan(0);
    expect(problems.join('\n')).toContain(message);
  });

  it('a test may inject a transport, the address module names the prefixes, and a comment is no import', () => {
    const files = {
      ...ok,
      'lib/addresses.ts': "export const SFTP_SCHEME = 'sftp://';",
      'features/panes/Pane.test.tsx': "window.__TW_TRANSPORT__ = fake; const at = 'ftp://srv/a';",
      'test/fake.ts': '(globalThis as any).__TW_TRANSPORT__ = {};',
      'features/panes/Pane.tsx': "// import { x } from '../sidebar/Side';\n/* import('../../bridge/bridge') */",
    };
    expect(checkSourceRules(files)).toEqual([]);
  });
});

describe('helpers', () => {
  it.each([
    ['main.tsx', ''],
    ['api/backend.ts', 'api'],
    ['features/panes/Pane.tsx', 'features/panes'],
    ['features/panes/list/Row.tsx', 'features/panes'],
  ])('area of %s is %j', (path, area) => {
    expect(areaOf(path)).toBe(area);
  });

  it('reads static, type-only, side-effect, re-export and dynamic imports', () => {
    const text = [
      "import a from './a';",
      "import type { B } from './b';",
      "import './c.css';",
      "import {\n  d,\n  e,\n} from './d';",
      "export * from './e';",
      "export { f } from './f';",
      "const g = () => import('./g');",
      "const s = 'sftp://host/x'; // import('./not')",
    ].join('\n');
    expect(importsOf(text)).toEqual(['./a', './b', './c.css', './d', './e', './f', './g']);
  });
});
