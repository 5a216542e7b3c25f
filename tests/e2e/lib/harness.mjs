// The dialog test page (frontend/src/test/harness), built once per run and
// served under the test host's own origin, so that its calls reach the real
// back end exactly as the main page's do.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, normalize } from 'node:path';
import { tempRoot } from './testhost.mjs';

const here = new URL('.', import.meta.url).pathname;
const frontend = process.env.TW_FRONTEND_DIR || join(here, '../../../frontend');

/** Builds the page into a fresh folder and answers that folder. */
export function buildHarness() {
  const out = join(tempRoot(), 'harness');
  execFileSync(
    process.execPath,
    [join(frontend, 'node_modules/vite/bin/vite.js'), 'build', '--config', 'src/test/harness/vite.config.mjs', '--outDir', out],
    { cwd: frontend, stdio: ['ignore', 'ignore', 'inherit'] },
  );
  return out;
}

/** Serves the built page at /__harness/ of the host in this browser context. */
export async function routeHarness(context, host, out) {
  const base = new URL('/__harness/', host.url).toString();
  await context.route(
    (url) => url.toString().startsWith(base),
    (route) => {
      const rel = new URL(route.request().url()).pathname.slice('/__harness/'.length) || 'index.html';
      const file = normalize(join(out, rel));
      if (!file.startsWith(out) || !existsSync(file)) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ path: file });
    },
  );
}

/** The URL of the page over one folder. */
export function harnessUrl(host, dir, lang = 'en') {
  return new URL(`/__harness/index.html?dir=${encodeURIComponent(dir)}&lang=${lang}`, host.url).toString();
}
