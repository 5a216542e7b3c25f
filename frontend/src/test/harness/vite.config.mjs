// Builds the dialog test page, served by the browser tests under /__harness/.
//   node node_modules/vite/bin/vite.js build --config src/test/harness/vite.config.mjs --outDir DIR
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/__harness/',
  logLevel: 'warn',
  oxc: { jsx: { runtime: 'automatic', importSource: 'react' } },
  build: { emptyOutDir: true, modulePreload: { polyfill: false } },
});
