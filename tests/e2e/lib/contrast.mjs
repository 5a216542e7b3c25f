// The contrast of every text the page draws, computed from its styles as
// WCAG 2.1 defines it: the text's colour (with the opacity of what holds
// it) over the backgrounds behind it, composited up to the first opaque one.
// Small text needs 4.5:1, large text (24 px, or 18.66 px bold) 3:1; the
// texts of disabled controls are exempt. Placeholders count as text.

/** Runs in the page: every drawn text below its error, as {text, ratio, need, fg, bg, where}. */
function audit() {
  const parse = (value) => {
    let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(value);
    if (m) return [+m[1] / 255, +m[2] / 255, +m[3] / 255, m[4] === undefined ? 1 : +m[4]];
    m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)$/.exec(value);
    if (m) return [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
    if (value === 'transparent') return [0, 0, 0, 0];
    throw new Error(`a colour the audit cannot read: ${value}`);
  };
  const over = (top, below) => {
    const a = top[3] + below[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    return [0, 1, 2].map((i) => (top[i] * top[3] + below[i] * below[3] * (1 - top[3])) / a).concat(a);
  };
  const luminance = ([r, g, b]) => {
    const lin = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const hex = (c) => '#' + c.slice(0, 3).map((x) => Math.round(x * 255).toString(16).padStart(2, '0')).join('');
  const describe = (el) => {
    const cls = typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\s+/).join('.') : '';
    return el.tagName.toLowerCase() + cls;
  };
  // What lies behind an element: its own background and its ancestors', down to an opaque one.
  const backdrop = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const bg = parse(getComputedStyle(e).backgroundColor);
      if (bg[3] > 0) layers.push({ el: e, bg });
      if (bg[3] >= 1) break;
    }
    let bg = [1, 1, 1, 1];
    for (const l of layers.reverse()) bg = over(l.bg, bg);
    return { bg, base: layers.length ? layers[layers.length - 1].el : null };
  };
  // The opacity the element is drawn with, from itself up to what paints the backdrop.
  const opacityOf = (el, base) => {
    let o = 1;
    for (let e = el; e && e !== base?.parentElement; e = e.parentElement) o *= +getComputedStyle(e).opacity;
    return o;
  };
  const disabled = (el) => !!el.closest(':disabled, [aria-disabled="true"]');
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0 || r.bottom <= 0 || r.right <= 0 || r.top >= innerHeight || r.left >= innerWidth) return false;
    if (getComputedStyle(el).visibility !== 'visible') return false;
    // Hidden behind a modal dialog: the page below it is inert and not read.
    const top = [...document.querySelectorAll('dialog[open]')].pop();
    return !top || top.contains(el);
  };
  const check = (el, text, colour, size, weight) => {
    const { bg, base } = backdrop(el);
    const fg0 = parse(colour);
    const fg = over([fg0[0], fg0[1], fg0[2], fg0[3] * opacityOf(el, base)], bg);
    const [a, b] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
    const ratio = (a + 0.05) / (b + 0.05);
    const large = size >= 24 || (size >= 18.66 && weight >= 700);
    const need = large ? 3 : 4.5;
    return { text: text.slice(0, 40), ratio: Math.round(ratio * 100) / 100, need, fg: hex(fg), bg: hex(bg), where: describe(el) };
  };
  const results = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || !node.data.trim() || ['SCRIPT', 'STYLE', 'OPTION', 'TITLE'].includes(el.tagName)) continue;
    if (!shown(el) || disabled(el)) continue;
    const s = getComputedStyle(el);
    results.push(check(el, node.data.trim(), s.color, parseFloat(s.fontSize), +s.fontWeight));
  }
  // Fields: the value or, while empty, the placeholder; a select shows its option in its own colour.
  for (const el of document.querySelectorAll('input, textarea, select')) {
    if (!shown(el) || disabled(el) || ['checkbox', 'radio', 'range', 'hidden'].includes(el.type)) continue;
    const s = getComputedStyle(el);
    if (el.tagName === 'SELECT') {
      const text = el.selectedOptions[0]?.textContent ?? '';
      if (text.trim()) results.push(check(el, text, s.color, parseFloat(s.fontSize), +s.fontWeight));
    } else if (el.value) results.push(check(el, el.value, s.color, parseFloat(s.fontSize), +s.fontWeight));
    else if (el.placeholder) {
      const p = getComputedStyle(el, '::placeholder');
      results.push({ ...check(el, el.placeholder, p.color, parseFloat(p.fontSize), +p.fontWeight), where: `${describe(el)}::placeholder` });
    }
  }
  return results;
}

/** Every text on screen now whose contrast is below what it needs, each once. */
export async function lowContrast(page, at) {
  const all = await page.evaluate(audit);
  const seen = new Set();
  return all
    .filter((r) => r.ratio < r.need)
    .map((r) => ({ at, ...r }))
    .filter((r) => {
      const key = `${r.where}|${r.fg}|${r.bg}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
}

/** How many texts the audit read on screen now, so that a test knows it read something. */
export const textsRead = async (page) => (await page.evaluate(audit)).length;
