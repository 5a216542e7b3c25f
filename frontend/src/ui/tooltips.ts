// Tooltips are the engine's own, drawn from `title` texts. The window's web
// view learns the title under the pointer only when the pointer moves, so a
// control that goes away or changes under a still pointer would keep its old
// tooltip on screen. The page watches for that and tells the window, which
// drops the tooltip; the next one shows after the pointer's next move, when
// the web view has learned the title under it.
// A press of a button or a key drops it too, as browsers do: the page may
// change before its next frame, and a tooltip the window shows meanwhile
// would be the old one.

/** What the page hears of the pointer and can ask of the document: a seam for tests. */
export interface TooltipPage {
  /** The element drawn at a point, as document.elementFromPoint. */
  elementAt(x: number, y: number): Element | null;
  /** Asks the window to drop its tooltip. */
  drop(): void;
  /** Runs `fn` before the next frame. */
  nextFrame(fn: () => void): void;
}

/** The element whose title the tooltip at an element shows: itself or its nearest titled ancestor. */
export function titledAt(el: Element | null): Element | null {
  return el?.closest('[title]') ?? null;
}

/** Follows the pointer and the document; calls page.drop() when the tooltip is no longer right. */
export class TooltipWatch {
  private x = -1;
  private y = -1;
  /** The titled element under the pointer at its last move, and its title then. */
  private shown: { el: Element; title: string } | null = null;
  private pending = false;

  constructor(private readonly page: TooltipPage) {}

  /** The pointer moved to (x, y) over `target`. */
  moved(x: number, y: number, target: Element | null): void {
    this.x = x;
    this.y = y;
    const el = titledAt(target);
    this.shown = el ? { el, title: el.getAttribute('title') ?? '' } : null;
  }

  /** A button or key was pressed: whatever it does, the tooltip goes now. */
  pressed(): void {
    if (this.shown) this.drop();
  }

  /** The document changed: checked once before the next frame. */
  changed(): void {
    if (!this.shown || this.pending) return;
    this.pending = true;
    this.page.nextFrame(() => {
      this.pending = false;
      this.check();
    });
  }

  /** Drops the tooltip when the titled element under the pointer is another one, or its title changed. */
  check(): void {
    if (!this.shown) return;
    const el = titledAt(this.page.elementAt(this.x, this.y));
    if (el === this.shown.el && el.isConnected && el.getAttribute('title') === this.shown.title) return;
    this.drop();
  }

  private drop(): void {
    this.shown = null;
    this.page.drop();
  }
}

/** Watches the page for the window's tooltips; `drop` hides the one the window shows. */
export function installTooltipWatch(drop: () => void, win: Window = window): void {
  const doc = win.document;
  const watch = new TooltipWatch({
    elementAt: (x, y) => doc.elementFromPoint(x, y),
    drop,
    nextFrame: (fn) => win.requestAnimationFrame(fn),
  });
  const opts = { capture: true, passive: true };
  win.addEventListener('pointermove', (e) => watch.moved(e.clientX, e.clientY, e.target as Element | null), opts);
  win.addEventListener('pointerdown', () => watch.pressed(), opts);
  win.addEventListener('keydown', () => watch.pressed(), opts);
  win.addEventListener('wheel', () => watch.pressed(), opts);
  new MutationObserver(() => watch.changed()).observe(doc.documentElement, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['title', 'class', 'style', 'hidden', 'open'],
  });
}
