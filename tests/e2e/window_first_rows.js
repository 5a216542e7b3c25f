// In the real window's page (tooltip_probe runs it before the page's own
// scripts), with a folder of 600 entries restored in one pane: the first
// rows come before the whole listing, as the first rows read ahead (the
// status bar still has no count in the frame that brings them), in the
// listing's order; then the whole listing takes their place, counted, and a
// real click selects from it.
(() => {
  if (new URLSearchParams(location.search).get('window') !== null) return;
  const ask = window.__tipAsk;
  const tick = () => new Promise((r) => setTimeout(r, 20));
  const until = async (cond, what, seconds = 60) => {
    const end = performance.now() + seconds * 1000;
    for (;;) {
      const v = cond();
      if (v) return v;
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await tick();
    }
  };
  const rows = () => [...document.querySelectorAll('.listwrap tr.row .name-text')].map((e) => e.textContent);
  const status = () => document.querySelector('.status-items')?.textContent ?? '';
  // The pointer moved by X input, as the page has seen it.
  let seen = null;
  addEventListener('pointermove', (e) => (seen = `${e.clientX},${e.clientY}`), true);
  // What the page held when the first rows came in, read in the same turn.
  let first = null;
  const watch = new MutationObserver(() => {
    if (first || rows().length === 0) return;
    first = { rows: rows(), status: status() };
    watch.disconnect();
  });
  watch.observe(document, { childList: true, subtree: true, characterData: true });
  (async () => {
    try {
      await until(() => first, 'the first rows');
      if (first.status !== '—') throw new Error(`the first rows came with the count "${first.status}"`);
      const want = (i) => `f-${String(i).padStart(4, '0')}.txt`;
      first.rows.forEach((name, i) => {
        if (name !== want(i)) throw new Error(`first rows out of order: ${first.rows.slice(0, 5).join(', ')}`);
      });
      await until(() => status() === '600 items', 'the whole listing counted');
      if (rows()[0] !== want(0)) throw new Error(`the whole listing starts with ${rows()[0]}`);
      const box = document.querySelector('.listwrap tr.row .name-text').getBoundingClientRect();
      const [x, y] = [Math.round(box.left + 5), Math.round(box.top + box.height / 2)];
      await ask({ op: 'move', x, y });
      await until(() => seen === `${x},${y}`, 'the pointer over the first row');
      await ask({ op: 'button', down: true });
      await ask({ op: 'button', down: false });
      const selected = () => document.querySelector('.status-sel')?.textContent ?? 'nothing';
      await until(() => selected().startsWith('Selected: ') && selected().endsWith(`/files/${want(0)}`), 'the click selecting', 20).catch((e) => {
        throw new Error(`${e.message}: the status bar reads "${selected()}", ${document.querySelectorAll('tr.row.sel').length} rows selected`);
      });
      await ask({ op: 'shot', name: 'first-rows' });
      await ask({ op: 'done', firstRows: first.rows.length });
    } catch (e) {
      await ask({ op: 'done', error: String(e && e.message ? e.message : e) });
    }
  })();
})();
