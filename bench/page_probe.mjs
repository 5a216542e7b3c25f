// What the page benchmarks share: the stamp of the moment a listing's rows
// are on screen, and the median.

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Stamps, after every "list_dir_cmd" reply, the moment its rows are on
// screen: the first frame after the rows exist, then the task that follows
// that frame's paint.
export const PAINT_PROBE = `(() => {
  const t = window.__TW_TRANSPORT__;
  const invoke = t.invoke;
  window.__paints = [];
  t.invoke = async (cmd, args) => {
    const value = await invoke(cmd, args);
    if (cmd === 'list_dir_cmd') {
      const replied = performance.now();
      const drawn = () => document.querySelector('.listwrap :is(tr.row, .tile, .col-item)') && !document.querySelector('.loading');
      const stamp = () => requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => window.__paints.push({ replied, painted: performance.now() });
        ch.port2.postMessage(0);
      });
      const watch = new MutationObserver(() => {
        if (!drawn()) return;
        watch.disconnect();
        stamp();
      });
      watch.observe(document.body, { subtree: true, childList: true });
    }
    return value;
  };
})();`;

/** Refreshes the pane this many times, each time until its rows are painted again. */
export async function refreshPainted(page, times, timeout = 120000) {
  for (let i = 0; i < times; i++) {
    const before = await page.evaluate(() => window.__paints.length);
    await page.click('.pane .tbtn[title="Refresh"]');
    await page.waitForFunction((n) => window.__paints.length > n, before, { timeout });
  }
}
