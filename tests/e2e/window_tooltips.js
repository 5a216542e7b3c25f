// In the real window's page (tooltip_probe runs it before the page's own
// scripts): a tooltip goes when its control is left, hidden or changed. The
// pointer rests on a control until GTK shows the control's tooltip; then the
// pointer leaves, or the page hides or retitles the control under the still
// pointer, by a real click or by the page itself (as a reply or a timer
// would), and the tooltip must go. Pictures of the screen under the window
// (tooltips included) go to the artifacts as tooltip-*.png.
// The stored language picks the round: English at 960 px, Chinese at 640 px.
(() => {
  // Only the main window's page.
  if (new URLSearchParams(location.search).get('window') !== null) return;
  const ask = window.__tipAsk;
  let step = 'start';
  const tick = () => new Promise((r) => setTimeout(r, 20));
  const until = async (cond, what, seconds = 30) => {
    const end = performance.now() + seconds * 1000;
    for (;;) {
      const v = await cond();
      if (v) return v;
      if (performance.now() > end) {
        const now = await ask({ op: 'tip' });
        throw new Error(`${step}: timed out waiting for ${what}; on screen: ${now.shown ? `"${now.text}"` : 'no tooltip'}` +
          `, the web view ${now.has ? 'has' : 'has no'} tooltip`);
      }
      await tick();
    }
  };
  const box = (sel) => {
    const el = document.querySelector(sel);
    if (!el) throw new Error(`no ${sel} on the page`);
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  };
  const tip = () => ask({ op: 'tip' });
  // The pointer moved by X input, and the page has seen it there: the web
  // view has then learned the title under it (WebKit sends it right after the
  // page's pointer events, before anything the page posts later).
  let seen = null;
  addEventListener('pointermove', (e) => (seen = `${e.clientX},${e.clientY}`), true);
  const moveTo = async (x, y) => {
    await ask({ op: 'move', x, y });
    await until(() => seen === `${x},${y}`, `the pointer at ${x},${y}`);
  };
  // Somewhere no tooltip belongs: the first pane's empty list below its rows.
  const rest = async () => {
    const r = document.querySelector('.pane .listwrap').getBoundingClientRect();
    await moveTo(Math.round(r.left + r.width / 2), Math.round(r.bottom - 20));
    await until(async () => !(await tip()).shown, 'no tooltip away from every control');
  };
  // Small moves over a control, as a hand makes, until its tooltip shows:
  // three at a time (the web view learns the control's title and box on the
  // first, GTK takes the box as the tooltip's area on the second and starts
  // its delay on the third), and three more while none has shown.
  const showsAfterMoves = async (c, text, what) => {
    for (let round = 0; ; round++) {
      for (let i = 0; i < 3; i++) await moveTo(c.x + ((round + i) % 3), c.y + (round % 2));
      try {
        return await until(async () => {
          const t = await tip();
          return t.shown && t.text === text;
        }, what, 3);
      } catch (e) {
        if (round === 9) throw e;
      }
    }
  };
  // Rests the pointer on a control until its tooltip shows.
  const hover = async (sel, text) => {
    await rest();
    const c = box(sel);
    await showsAfterMoves(c, text, `the tooltip "${text}" of ${sel}`);
    return c;
  };
  const gone = async (text, what) => {
    await until(async () => !(await tip()).shown, `the tooltip "${text}" to go when ${what}`, 10);
  };
  const click = async () => {
    await ask({ op: 'button', down: true });
    await ask({ op: 'button', down: false });
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

  async function english() {
    const checked = [];
    // Left: the pointer moves off the control.
    step = 'left';
    await hover('.side-settings', 'Settings');
    await rest();
    checked.push(step);

    // Hidden by the page itself under the still pointer: the preferences page over the side bar's button.
    step = 'hidden by the page';
    await hover('.side-settings', 'Settings');
    await ask({ op: 'shot', name: 'tooltip-settings-shown' });
    document.querySelector('.side-settings').click();
    await until(() => document.querySelector('.set-back'), 'the preferences page');
    await frame();
    await gone('Settings', 'the preferences page covers its button');
    await ask({ op: 'shot', name: 'tooltip-settings-hidden' });
    document.querySelector('.set-back').click();
    await until(() => document.querySelector('.pane tr.row'), 'the panes again');
    checked.push(step);

    // Hidden by a real click.
    step = 'hidden by a click';
    await hover('.side-settings', 'Settings');
    await click();
    await until(() => document.querySelector('.set-back'), 'the preferences page');
    await frame();
    await gone('Settings', 'a click opens the preferences page');
    document.querySelector('.set-back').click();
    await until(() => document.querySelector('.pane tr.row'), 'the panes again');
    checked.push(step);

    // Changed under the still pointer: the view button names the next view; a move shows the new name.
    step = 'changed';
    const c = await hover('.toolbar .tbtn[title="Details view"]', 'Details view');
    await ask({ op: 'shot', name: 'tooltip-view-shown' });
    document.querySelector('.toolbar .tbtn[title="Details view"]').click();
    await until(() => document.querySelector('.toolbar .tbtn[title="Icon view"]'), 'the icon view');
    await frame();
    await gone('Details view', 'its button names the next view');
    await ask({ op: 'shot', name: 'tooltip-view-changed' });
    await showsAfterMoves(c, 'Icon view', 'the new tooltip "Icon view" after a move');
    checked.push(step);
    return checked;
  }

  async function chinese() {
    const checked = [];
    await ask({ op: 'size', width: 640, height: 560 });
    await until(() => innerWidth === 640, 'the window at 640 px');
    // Hidden under the still pointer: the folder sync dialog over its toolbar button.
    step = 'hidden by the sync dialog';
    await hover('.toolbar .tbtn[title="文件夹同步"]', '文件夹同步');
    await ask({ op: 'shot', name: 'tooltip-sync-shown' });
    document.querySelector('.toolbar .tbtn[title="文件夹同步"]').click();
    await until(() => document.querySelector('dialog[open] .sync-form'), 'the sync dialog');
    await frame();
    await gone('文件夹同步', 'the sync dialog opens over its button');
    await ask({ op: 'shot', name: 'tooltip-sync-hidden' });
    checked.push(step);
    // A key closes the dialog; the same by a real click then.
    step = 'hidden by a click';
    await ask({ op: 'key', name: 'Escape' });
    await until(() => !document.querySelector('dialog[open]'), 'the dialog closed');
    await hover('.toolbar .tbtn[title="文件夹同步"]', '文件夹同步');
    await click();
    await until(() => document.querySelector('dialog[open] .sync-form'), 'the sync dialog');
    await frame();
    await gone('文件夹同步', 'a click opens the sync dialog');
    checked.push(step);
    return checked;
  }

  async function run() {
    await until(() => document.querySelector('.pane tr.row'), 'the first rows', 60);
    const zh = document.documentElement.dataset.lang === 'zh';
    const checked = await (zh ? chinese() : english());
    await ask({ op: 'done', lang: zh ? 'zh' : 'en', checked, shown: await ask({ op: 'shown' }) });
  }
  addEventListener('load', () => run().catch((e) => ask({ op: 'done', error: `${e && e.message}\n${e && e.stack}` })));
})();
