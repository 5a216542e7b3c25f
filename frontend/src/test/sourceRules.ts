// The front-end's layering, checked over the source text: which folder may
// import which, and that no text is turned into markup. Paths are relative to src/ ("api/backend.ts").

export type SourceFiles = Readonly<Record<string, string>>;

const EXTENSIONS = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];
const REACT = /^react(-dom)?(\/|$)/;
// Only the bridge may name the transports themselves.
const TRANSPORT_NAMES = /__TW_TRANSPORT__|messageHandlers|__twEvent/;
// Texts from outside (names, messages, notes) are shown as text: nothing in
// the page turns a text into markup.
const MARKUP_SINKS = /dangerouslySetInnerHTML|\.(innerHTML|outerHTML)\s*\+?=|insertAdjacentHTML|document\.write/;
// Whether a text is a remote address, and of which kind, is asked of one module.
const ADDRESS_MODULE = 'lib/addresses.ts';
const REMOTE_PREFIX_LITERAL = /['"`](sftp|ftps?|webdavs?):\/\//;

/** The folder a file belongs to: "features/<area>" for features, else its first folder, or "" at the top. */
export function areaOf(path: string): string {
  const parts = path.split('/');
  if (parts.length === 1) return '';
  if (parts[0] === 'features') return parts.length > 2 ? `features/${parts[1]}` : 'features';
  return parts[0];
}

function isTestFile(path: string): boolean {
  return /\.test\.tsx?$/.test(path) || areaOf(path) === 'test';
}

/** The source without comments, so that an example in a comment is no import. */
function stripComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|\s)\/\/.*$/gm, '$1');
}

/** Every module specifier the file imports or re-exports, static or dynamic. */
export function importsOf(text: string): string[] {
  const code = stripComments(text);
  const out: string[] = [];
  const patterns = [
    /(?:^|[;\s])(?:import|export)\s+(?:type\s+)?(?:[\w*{}\s,$]+?\s+from\s+)?['"]([^'"]+)['"]/g,
    /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const p of patterns) for (const m of code.matchAll(p)) out.push(m[1]);
  return out;
}

function normalise(parts: string[]): string | null {
  const out: string[] = [];
  for (const p of parts) {
    if (p === '' || p === '.') continue;
    if (p === '..') {
      if (!out.length) return null;
      out.pop();
    } else out.push(p);
  }
  return out.join('/');
}

/** The file a relative specifier names, or null for a package or a file outside src. */
export function resolve(files: SourceFiles, from: string, spec: string): string | null {
  if (!spec.startsWith('.')) return null;
  const base = normalise([...from.split('/').slice(0, -1), ...spec.replace(/\?.*$/, '').split('/')]);
  if (base === null) return null;
  for (const ext of EXTENSIONS) if (Object.prototype.hasOwnProperty.call(files, base + ext)) return base + ext;
  return base;
}

/** Every rule the files break, one line each; empty when the layering holds. */
export function checkSourceRules(files: SourceFiles, trayEntry = 'trayMenu.ts'): string[] {
  const problems: string[] = [];
  for (const [path, text] of Object.entries(files)) {
    const area = areaOf(path);
    if (area === 'lib' && path.endsWith('.tsx')) problems.push(`${path}: lib/ holds no components`);
    if (area !== 'bridge' && !isTestFile(path) && TRANSPORT_NAMES.test(stripComments(text))) {
      problems.push(`${path}: only bridge/ touches the transport`);
    }
    if (!isTestFile(path) && MARKUP_SINKS.test(stripComments(text))) {
      problems.push(`${path}: texts are shown as text, never parsed as markup`);
    }
    if (!isTestFile(path) && path !== ADDRESS_MODULE && REMOTE_PREFIX_LITERAL.test(stripComments(text))) {
      problems.push(`${path}: remote-address prefixes are known to ${ADDRESS_MODULE} alone`);
    }
    for (const spec of importsOf(text)) {
      const target = resolve(files, path, spec);
      const to = target === null ? null : areaOf(target);
      const edge = `${path} imports ${spec}`;
      if (to === 'bridge' && area !== 'bridge' && area !== 'api') problems.push(`${edge}: only api/ imports bridge/`);
      if (to === 'test' && !isTestFile(path)) problems.push(`${edge}: only tests import test/, and test helpers live there`);
      // Its tests may use the test helpers, as every test does.
      const helper = to === 'test' && isTestFile(path);
      if (area === 'bridge' && target !== null && to !== 'bridge' && !helper)
        problems.push(`${edge}: bridge/ imports nothing else of the page`);
      if (area.startsWith('features/') && to?.startsWith('features/') && to !== area) {
        problems.push(`${edge}: a feature imports no other feature`);
      }
      if ((area === 'lib' || area === 'i18n') && target === null && REACT.test(spec)) {
        problems.push(`${edge}: ${area}/ imports no React`);
      }
      if (area === 'lib' && to !== null && !['lib', 'i18n'].includes(to)) {
        problems.push(`${edge}: lib/ builds only on lib/ and i18n/`);
      }
      if (area === 'i18n' && to !== null && to !== 'i18n') problems.push(`${edge}: i18n/ imports nothing else of the page`);
      if (to === 'app' && area !== 'app' && area !== '') problems.push(`${edge}: only the page's entry imports app/`);
      if ((area === 'ui' || area === 'hooks' || area === 'stores') && to?.startsWith('features')) {
        problems.push(`${edge}: ${area}/ imports no feature`);
      }
    }
  }
  problems.push(...trayProblems(files, trayEntry));
  return problems;
}

// The tray page runs without React: nothing it loads may reach it.
function trayProblems(files: SourceFiles, entry: string): string[] {
  if (!Object.prototype.hasOwnProperty.call(files, entry)) return [];
  const seen = new Set<string>([entry]);
  const queue = [entry];
  const problems: string[] = [];
  while (queue.length) {
    const path = queue.shift()!;
    if (path.endsWith('.tsx')) problems.push(`${entry} reaches ${path}: the tray page loads no components`);
    for (const spec of importsOf(files[path] ?? '')) {
      if (REACT.test(spec)) problems.push(`${entry} reaches React through ${path}`);
      const target = resolve(files, path, spec);
      if (target && !seen.has(target) && Object.prototype.hasOwnProperty.call(files, target)) {
        seen.add(target);
        queue.push(target);
      }
    }
  }
  return problems;
}
