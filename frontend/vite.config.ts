import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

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
        codeSplitting: {
          groups: [
            // The bridge, the dictionary, the language store and the theme
            // tokens: one module that both pages load.
            { name: 'tokens', test: /[\\/]src[\\/]shared[\\/]/ },
            // Loaded on demand only, by the type-ahead.
            { name: 'pinyin-pro', test: /[\\/]node_modules[\\/]pinyin-pro[\\/]/ },
          ],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
});
