import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// What both pages load; anything else either page shares would become a
// further chunk, which the build check refuses.
const SHARED = /[\\/]src[\\/](bridge[\\/]|i18n[\\/]|api[\\/]version\.ts$|theme[\\/](tokens\.css|scheme\.ts)$)/;

// Both pages are served from the application's own origin; every asset name
// below is fixed by the application context (see tools/gen_context.mjs).
export default defineConfig({
  base: '/',
  oxc: { jsx: { runtime: 'automatic', importSource: 'react' } },
  server: { port: 3041, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // The web view supports module preloading itself.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: here('./index.html'),
        trayMenu: here('./tray-menu.html'),
      },
      output: {
        // Non-ASCII characters escaped: one such character anywhere makes the
        // web view hold the whole script as two bytes a character.
        charset: 'ascii',
        codeSplitting: {
          groups: [
            // The bridge, the dictionary, the language store, the version call,
            // the system-scheme query and the theme tokens: one module that
            // both pages load.
            { name: 'tokens', test: SHARED },
            // Loaded on demand only, by the type-ahead.
            { name: 'pinyin-pro', test: /[\\/]node_modules[\\/]pinyin-pro[\\/]/ },
          ],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // The suite runs beside the native ones on a shared machine: a test that
    // waits on timers must not fail for want of a core.
    testTimeout: 20000,
    // A few workers: on a machine already busy with the native suites, each
    // fork started beside seven others may not answer the runner in time.
    maxWorkers: 3,
  },
});
