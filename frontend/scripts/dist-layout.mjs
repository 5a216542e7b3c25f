// The exact set of files a production build must hold: the two pages and six
// assets whose names carry the build's 8-character content hash. Shared by
// the build check and the application-context generator.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const HASH = '[A-Za-z0-9_-]{8}';

export const EXPECTED = [
  { role: 'main page', pattern: /^index\.html$/ },
  { role: 'tray-menu page', pattern: /^tray-menu\.html$/ },
  { role: 'main script', pattern: new RegExp(`^assets/main-${HASH}\\.js$`) },
  { role: 'main stylesheet', pattern: new RegExp(`^assets/main-${HASH}\\.css$`) },
  { role: 'shared module', pattern: new RegExp(`^assets/tokens-${HASH}\\.js$`) },
  { role: 'theme tokens', pattern: new RegExp(`^assets/tokens-${HASH}\\.css$`) },
  { role: 'tray-menu script', pattern: new RegExp(`^assets/trayMenu-${HASH}\\.js$`) },
  { role: 'pinyin converter', pattern: new RegExp(`^assets/pinyin-pro-${HASH}\\.js$`) },
];

function walk(dir, prefix, out) {
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(full).isDirectory()) walk(full, rel, out);
    else out.push(rel);
  }
  return out;
}

/**
 * The files of dist as paths relative to it, in the order of EXPECTED.
 * Throws with every difference when the folder is not exactly that set.
 */
export function checkDist(dir) {
  let files;
  try {
    files = walk(dir, '', []);
  } catch (e) {
    throw new Error(`cannot read the build folder ${dir}: ${e.message}`, { cause: e });
  }
  const problems = [];
  const found = [];
  const claimed = new Set();
  for (const { role, pattern } of EXPECTED) {
    const hits = files.filter((f) => pattern.test(f));
    if (hits.length !== 1) {
      problems.push(`${role}: expected one file matching ${pattern}, found ${hits.length ? hits.join(', ') : 'none'}`);
    }
    for (const h of hits) claimed.add(h);
    if (hits.length) found.push(hits[0]);
  }
  for (const f of files) if (!claimed.has(f)) problems.push(`unexpected file: ${f}`);
  if (problems.length) throw new Error(`build folder ${dir} does not hold the expected assets:\n  ${problems.join('\n  ')}`);
  return found;
}
