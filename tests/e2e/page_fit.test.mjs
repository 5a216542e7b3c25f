// The main page at the window's sizes, in headless Chromium against the real
// back end: the address bar keeps the current folder in view, every control
// of a pane's toolbar is usable and none overlaps another down to the
// smallest window, and the page's menus stay inside the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, artifact } from './lib/testhost.mjs';
import { makeFolder, pane, panesReady, settled, sharedHost, writeState } from './lib/shell.mjs';

const shared = sharedHost();

async function open(state, viewport, lang = 'en') {
  writeState(shared.host, { prefs: { lang, theme: 'dark' }, ...state });
  const p = await openPage(shared.host, '/', { viewport, locale: lang === 'zh' ? 'zh-CN' : 'en-US' });
  return p;
}

/** A folder some levels below the home folder, with one file in it. */
function deepFolder(...parts) {
  const dir = join(shared.home, ...parts);
  mkdirSync(dir, { recursive: true });
  makeFolder(dir, '.', { 'inside.txt': 'x' });
  return dir;
}

// What each pane's address bar and toolbar controls look like on screen.
const readToolbars = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.pane')].map((p) => {
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
      };
      const nav = p.querySelector('nav.crumbs');
      const crumbs = [...nav.querySelectorAll('.crumb')];
      const last = crumbs[crumbs.length - 1];
      const controls = [...p.querySelectorAll('.pane-toolbar .tbtn, .pane-toolbar .crumbbar, .pane-toolbar .filter-input')]
        .filter((el) => !el.classList.contains('crumb-edit'))
        .concat([p.querySelector('.crumb-edit')])
        .map((el) => {
          const b = box(el);
          // What a click at the control's centre would reach.
          const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
          return { name: el.className, ...b, reached: el === hit || el.contains(hit) };
        });
      return {
        pane: box(p),
        nav: box(nav),
        last: { text: last?.textContent, ...box(last), whole: last ? last.scrollWidth <= last.clientWidth : false },
        scrolledToEnd: Math.abs(nav.scrollLeft + nav.clientWidth - nav.scrollWidth) <= 1,
        controls,
      };
    }),
  );

const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

function assertToolbar(t, at) {
  // The current folder's crumb is in view, whole, and the row ends with it.
  assert.ok(t.last.left >= t.nav.left - 0.5 && t.last.right <= t.nav.right + 0.5, `${at}: last crumb ${t.last.text} outside its bar`);
  assert.ok(t.scrolledToEnd, `${at}: crumbs not at their end`);
  for (const c of t.controls) {
    const what = `${at}: ${c.name}`;
    assert.ok(c.width >= (c.name.includes('filter') ? 40 : 24), `${what} is ${c.width} px wide`);
    assert.ok(c.left >= t.pane.left - 0.5 && c.right <= t.pane.right + 0.5 && c.top >= t.pane.top - 0.5, `${what} leaves its pane`);
    assert.ok(c.reached, `${what} cannot be reached by a click`);
  }
  for (const [i, a] of t.controls.entries()) {
    for (const b of t.controls.slice(i + 1)) {
      // The edit button sits inside the address bar by design.
      if (a.name.includes('crumbbar') && b.name.includes('crumb-edit')) continue;
      assert.ok(!overlaps(a, b), `${at}: ${a.name} overlaps ${b.name}`);
    }
  }
}

test('the address bar keeps the current folder in view at the start size and larger', async () => {
  const six = deepFolder('one', 'two', 'three', 'four', 'five', 'six-levels-down');
  const short = deepFolder('c');
  for (const [viewport, layout] of [[{ width: 960, height: 640 }, 'two'], [{ width: 1280, height: 800 }, 'two'], [{ width: 1280, height: 800 }, 'grid']]) {
    const panes = layout === 'two' ? [{ path: six }, { path: short }] : [{ path: six }, { path: short }, { path: six }, { path: shared.home }];
    const { page, errors, close } = await open({ workspace: { layout, panes } }, viewport);
    try {
      await panesReady(page, panes.length);
      const bars = await readToolbars(page);
      bars.forEach((t, i) => assertToolbar(t, `${viewport.width}x${viewport.height} ${layout} pane ${i}`));
      assert.deepEqual(bars.map((t) => t.last.text), panes.map((p) => p.path.split('/').pop()));
      await page.screenshot({ path: artifact(`fit-crumbs-${viewport.width}x${viewport.height}-${layout}.png`) });
      // A click on the first crumb still goes there: the row scrolls back to show it.
      await page.locator(`${pane(0)} .crumb`).first().click();
      await page.waitForFunction((sel) => document.querySelector(`${sel} .pane-foot`).textContent === '/', pane(0));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});

test('at 640 × 420 every layout keeps every toolbar control usable, apart and in its pane, in both languages', async () => {
  const dir = deepFolder('narrow', 'deeper', 'current-folder');
  for (const lang of ['en', 'zh']) {
    for (const layout of ['one', 'two', 'three', 'grid']) {
      const n = { one: 1, two: 2, three: 3, grid: 4 }[layout];
      const panes = Array.from({ length: n }, () => ({ path: dir }));
      const { page, errors, close } = await open({ workspace: { layout, panes } }, { width: 640, height: 420 }, lang);
      try {
        await panesReady(page, n);
        const bars = await readToolbars(page);
        bars.forEach((t, i) => assertToolbar(t, `${lang} ${layout} pane ${i}`));
        assert.ok(bars.every((t) => t.last.text === 'current-folder' && t.last.whole), JSON.stringify(bars.map((t) => t.last)));
        await page.screenshot({ path: artifact(`fit-640x420-${layout}-${lang}.png`) });
        // The filter field takes typing and the edit button opens the address field.
        await page.fill(`${pane(n - 1)} .filter-input`, 'ins');
        await page.waitForSelector(`${pane(n - 1)} tr.row:has-text("inside.txt")`);
        await page.click(`${pane(n - 1)} .crumb-edit`);
        await page.waitForSelector(`${pane(n - 1)} .path-input`);
        assert.equal(await page.inputValue(`${pane(n - 1)} .path-input`), dir);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  }
});

test('a menu that would cross an edge of the window opens up or to the left; every item stays inside', async () => {
  const dir = makeFolder(shared.home, 'menus', Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`f${i}.txt`, 'x'])));
  const few = deepFolder('menus-few');
  for (const viewport of [{ width: 960, height: 640 }, { width: 640, height: 420 }]) {
    const { page, errors, close } = await open({ workspace: { layout: 'two', panes: [{ path: dir }, { path: few }] } }, viewport);
    try {
      await panesReady(page, 2);
      const menuAt = async (x, y, target) => {
        await page.mouse.click(x, y, { button: 'right' });
        await page.waitForSelector('.ctxmenu.pane-menu');
        const got = await page.evaluate(() => {
          const m = document.querySelector('.ctxmenu.pane-menu').getBoundingClientRect();
          const items = [...document.querySelectorAll('.ctxmenu .ctx-item')].map((b) => {
            const r = b.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return { text: b.textContent, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, reached: hit === b };
          });
          return { left: m.left, top: m.top, right: m.right, bottom: m.bottom, items };
        });
        const at = `${viewport.width}x${viewport.height} ${target} at ${x},${y}`;
        assert.deepEqual(got.items.filter((i) => !i.inside || !i.reached), [], at);
        return got;
      };
      const list = await page.locator(`${pane(1)} .listwrap`).boundingBox();

      let m;
      if (viewport.width === 960) {
        // Room right and below: the menu's corner is the mouse.
        m = await menuAt(list.x + 20, list.y + 60, 'free area');
        assert.deepEqual([m.left, m.top].map(Math.round), [list.x + 20, list.y + 60].map(Math.round));
        await page.mouse.click(5, viewport.height - 5);
        await page.waitForSelector('.ctxmenu.pane-menu', { state: 'detached' });
      }

      // Near the bottom right corner: up and to the left of the mouse.
      const x = list.x + list.width - 6;
      const y = list.y + list.height - 6;
      m = await menuAt(x, y, 'free area');
      assert.deepEqual([m.right, m.bottom].map(Math.round), [x, y].map(Math.round));
      assert.ok(m.items.some((i) => i.text === 'Refresh'));
      await page.screenshot({ path: artifact(`fit-menu-corner-${viewport.width}x${viewport.height}.png`) });
      await page.click('.ctxmenu .ctx-item:text-is("Refresh")');
      await page.waitForSelector('.ctxmenu.pane-menu', { state: 'detached' });

      // An entry's menu at the bottom row of the first pane opens upwards.
      const rowBox = await page.evaluate((sel) => {
        const wrap = document.querySelector(`${sel} .listwrap`).getBoundingClientRect();
        const r = [...document.querySelectorAll(`${sel} tr.row`)].map((t) => t.getBoundingClientRect()).filter((b) => b.bottom <= wrap.bottom).pop();
        return { x: r.left, y: r.top, height: r.height };
      }, pane(0));
      m = await menuAt(rowBox.x + 30, rowBox.y + rowBox.height / 2, 'entry');
      assert.ok(m.items.some((i) => i.text === 'Delete'));
      assert.equal(Math.round(m.bottom), Math.round(rowBox.y + rowBox.height / 2));
      await page.mouse.click(2, 2);
      await page.waitForSelector('.ctxmenu.pane-menu', { state: 'detached' });

      // The layout menu stays inside too.
      await page.click('.layout-btn');
      await page.waitForSelector('.ctxmenu.layout-menu');
      const layoutMenu = await page.locator('.ctxmenu.layout-menu').boundingBox();
      assert.ok(layoutMenu.x >= 0 && layoutMenu.y + layoutMenu.height <= viewport.height && layoutMenu.x + layoutMenu.width <= viewport.width);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});

// How much of each pane's filter placeholder its field shows: the text's
// width in the field's font beside the room inside the field.
const readFilters = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.pane .filter-input')].map((input) => {
      const s = getComputedStyle(input);
      const probe = document.createElement('span');
      probe.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font:${s.font};letter-spacing:${s.letterSpacing}`;
      probe.textContent = input.placeholder;
      document.body.append(probe);
      const text = probe.getBoundingClientRect().width;
      probe.remove();
      const room = input.getBoundingClientRect().width - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) -
        parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth);
      return { placeholder: input.placeholder, text, room };
    }),
  );

test('the filter field shows its whole placeholder wherever a pane has room for it, in both languages', async () => {
  const dir = deepFolder('filter-room', 'here');
  const cases = [
    [{ width: 960, height: 640 }, 'two'],
    [{ width: 960, height: 640 }, 'grid'],
    [{ width: 1280, height: 800 }, 'two'],
    [{ width: 1280, height: 800 }, 'three'],
    [{ width: 640, height: 420 }, 'one'],
  ];
  for (const lang of ['en', 'zh']) {
    for (const [viewport, layout] of cases) {
      const n = { one: 1, two: 2, three: 3, grid: 4 }[layout];
      const panes = Array.from({ length: n }, () => ({ path: dir }));
      const { page, errors, close } = await open({ workspace: { layout, panes } }, viewport, lang);
      try {
        await panesReady(page, n);
        const at = `${lang} ${viewport.width}x${viewport.height} ${layout}`;
        for (const [i, f] of (await readFilters(page)).entries())
          assert.ok(f.text <= f.room + 0.5, `${at} pane ${i}: "${f.placeholder}" needs ${f.text} px, the field has ${f.room}`);
        // The toolbar that makes the room keeps every control usable and apart.
        (await readToolbars(page)).forEach((t, i) => assertToolbar(t, `${at} pane ${i}`));
        await page.screenshot({ path: artifact(`fit-filter-${viewport.width}x${viewport.height}-${layout}-${lang}.png`) });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  }
});

// How a pane's details list shares its width: the list's room and width,
// each column's width and header, and the cells whose text does not fit.
const readColumns = (page, i) =>
  page.evaluate((sel) => {
    const wrap = document.querySelector(`${sel} .listwrap`);
    const table = wrap.querySelector('table.list');
    const heads = [...table.querySelectorAll('thead th')];
    const cut = [...table.querySelectorAll('thead th, tbody tr.row > td')]
      .filter((c) => {
        // A cell's text, without the name column's icon, against the room inside the cell.
        const text = c.querySelector('.name-text, .th-btn') ?? c;
        const s = getComputedStyle(c);
        const room = c.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - (text === c ? 0 : text.offsetLeft - c.offsetLeft - parseFloat(s.paddingLeft));
        const range = document.createRange();
        range.selectNodeContents(text);
        return !c.classList.contains('cell-name') && range.getBoundingClientRect().width > room + 0.5;
      })
      .map((c) => c.textContent);
    return {
      room: wrap.clientWidth,
      table: table.offsetWidth,
      scrolls: wrap.scrollWidth > wrap.clientWidth,
      headers: heads.map((h) => h.textContent),
      widths: heads.map((h) => h.offsetWidth),
      cut,
    };
  }, pane(i));

test('the details columns share the pane: no column cut and no sideways scroll at the start size and at 1024 × 700, the name giving way first', async () => {
  const dir = makeFolder(shared.home, 'fit-columns', {
    Documents: null,
    'Projects with a rather long folder name': null,
    'a-photo-with-a-long-descriptive-name.jpeg': 'x'.repeat(5000),
    'notes.md': 'x'.repeat(1023),
    'archive.tar.gz': 'x'.repeat(120000),
    empty: '',
  });
  // Sizes of every unit, without writing them: sparse files.
  for (const [name, size] of [['video.mkv', 700 * 2 ** 20], ['disk.img', 3 * 2 ** 30 + 12345]]) {
    writeFileSync(join(dir, name), '');
    truncateSync(join(dir, name), size);
  }
  const many = makeFolder(shared.home, 'fit-columns-many', Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`entry-${i}.txt`, 'x'.repeat(i * 40)])));
  const cases = [
    [{ width: 960, height: 640 }, 'en', null],
    [{ width: 960, height: 640 }, 'zh', null],
    [{ width: 1024, height: 700 }, 'en', null],
    [{ width: 1024, height: 700 }, 'zh', null],
    [{ width: 1280, height: 800 }, 'en', ['size', 'mtime', 'created', 'type', 'ext', 'attrs']],
  ];
  for (const [viewport, lang, columns] of cases) {
    writeState(shared.host, { prefs: { lang, theme: 'dark', ...(columns ? { columns } : {}) }, workspace: { layout: 'two', panes: [{ path: dir }, { path: many }] } });
    const { page, errors, close } = await openPage(shared.host, '/', { viewport, locale: lang === 'zh' ? 'zh-CN' : 'en-US' });
    const at = `${lang} ${viewport.width}x${viewport.height}${columns ? ' six columns' : ''}`;
    try {
      await panesReady(page, 2);
      await page.waitForSelector(`${pane(1)} tr.row:has-text("entry-1.txt")`);
      for (const i of [0, 1]) {
        const got = await readColumns(page, i);
        const what = `${at} pane ${i}: ${JSON.stringify(got)}`;
        assert.ok(!got.scrolls && got.table === got.room, `${what}: scrolls sideways`);
        assert.deepEqual(got.cut, [], `${what}: cut`);
        // The Part's columns in their order, the name first.
        const names = lang === 'zh' ? { size: '大小', mtime: '修改时间', created: '创建时间', type: '类型', ext: '扩展名', attrs: '属性' } : { size: 'Size', mtime: 'Modified', created: 'Created', type: 'Type', ext: 'Ext', attrs: 'Attrs' };
        assert.deepEqual(got.headers.map((h) => h.replace(/ [↑↓]$/, '')), [lang === 'zh' ? '名称' : 'Name', ...(columns ?? ['size', 'mtime', 'type']).map((c) => names[c])], what);
        // The name gives way first: at 1024 px it keeps its minimum of about
        // 20 characters; with six columns it gives way to its floor before any is cut.
        const least = viewport.width >= 1024 && !columns ? 159 : 96;
        assert.ok(got.widths[0] >= least, `${what}: the name column is ${got.widths[0]} px`);
      }
      await page.screenshot({ path: artifact(`fit-details-${viewport.width}x${viewport.height}-${lang}${columns ? '-six' : ''}.png`) });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});

test('a list with no rows never scrolls sideways, empty or filtered to nothing, its header whole at the start size', async () => {
  const empty = makeFolder(shared.home, 'empty-list');
  const full = deepFolder('full-list');
  for (const viewport of [{ width: 960, height: 640 }, { width: 640, height: 420 }]) {
    const at = `${viewport.width}x${viewport.height}`;
    const { page, errors, close } = await open({ workspace: { layout: 'two', panes: [{ path: empty }, { path: full }] } }, viewport);
    try {
      await panesReady(page, 2);
      const list = (i) =>
        page.evaluate((sel) => {
          const w = document.querySelector(`${sel} .listwrap`);
          const cut = [...document.querySelectorAll(`${sel} thead th`)].filter((th) => th.scrollWidth > th.clientWidth).map((th) => th.textContent);
          return { scrollWidth: w.scrollWidth, clientWidth: w.clientWidth, bar: w.offsetHeight - w.clientHeight, cut };
        }, pane(i));
      await page.waitForSelector(`${pane(0)} .empty-note`);
      await page.fill(`${pane(1)} .filter-input`, 'nothing-matches');
      await page.waitForSelector(`${pane(1)} .empty-note`);
      for (const [i, what] of [[0, 'empty folder'], [1, 'filtered to nothing']]) {
        const l = await list(i);
        assert.ok(l.scrollWidth <= l.clientWidth && l.bar === 0, `${at} ${what}: ${JSON.stringify(l)}`);
        if (viewport.width === 960) assert.deepEqual(l.cut, [], `${at} ${what}: headers cut`);
      }
      await page.screenshot({ path: artifact(`fit-empty-${at}.png`) });
      // Rows back: the columns share the pane's width where they fit; where
      // they do not, the list keeps the least width that keeps them readable.
      await page.fill(`${pane(1)} .filter-input`, '');
      await page.waitForSelector(`${pane(1)} tr.row:has-text("inside.txt")`);
      const rows = await readColumns(page, 1);
      if (viewport.width === 960) assert.equal(rows.table, rows.room, `${at}: ${JSON.stringify(rows)}`);
      else assert.ok(rows.table > rows.room && rows.widths[0] === 96 && rows.cut.length === 0, `${at}: ${JSON.stringify(rows)}`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});

test('a column of the columns view is no wider than its pane, and the column opened last is the one in view', async () => {
  const dir = makeFolder(shared.home, 'narrow-columns', Object.fromEntries(Array.from({ length: 1200 }, (_, i) => [`n${i}.txt`, 'x'])));
  makeFolder(dir, 'sub', { 'inner.txt': 'x' });
  makeFolder(join(dir, 'sub'), 'deeper', { 'last.txt': 'x' });
  for (const viewport of [{ width: 640, height: 420 }, { width: 960, height: 640 }]) {
    writeState(shared.host, { prefs: { lang: 'en', theme: 'dark', viewMode: 'columns' }, workspace: { layout: 'two', panes: [{ path: dir }, { path: dir }] } });
    const { page, errors, close } = await openPage(shared.host, '/', { viewport });
    const at = `${viewport.width}x${viewport.height}`;
    // Where each pane's active column and its count lie beside the pane's columns area.
    const active = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.pane')].map((p) => {
          const box = (el) => {
            const r = el.getBoundingClientRect();
            return [r.left, r.right];
          };
          const count = p.querySelector('.col.active .col-head-count');
          return { text: count.textContent, wrap: box(p.querySelector('.columns-wrap')), col: box(p.querySelector('.col.active')), count: box(count) };
        }),
      );
    const inside = (a, b) => a[0] >= b[0] - 0.5 && a[1] <= b[1] + 0.5;
    try {
      await panesReady(page, 2);
      await page.waitForFunction(() => [...document.querySelectorAll('.col-head-count')].filter((c) => c.textContent === '1201').length === 2);
      for (const [i, h] of (await active()).entries()) assert.ok(inside(h.col, h.wrap) && inside(h.count, h.wrap), `${at} pane ${i}: ${JSON.stringify(h)}`);
      await page.screenshot({ path: artifact(`fit-columns-${at}.png`) });
      // Folders opened in new columns: the last column is the one in view, whole.
      for (const [name, count] of [['sub', '2'], ['deeper', '1']]) {
        await page.click(`${pane(0)} .col.active .col-item:has-text("${name}")`);
        await page.waitForFunction(([sel, n]) => document.querySelector(`${sel} .col.active .col-head-count`).textContent === n, [pane(0), count]);
        await settled(page);
        const [h] = await active();
        assert.ok(inside(h.col, h.wrap) && inside(h.count, h.wrap), `${at} after ${name}: ${JSON.stringify(h)}`);
      }
      await page.screenshot({ path: artifact(`fit-columns-open-${at}.png`) });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  }
});
