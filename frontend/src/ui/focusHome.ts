// Where the keyboard focus goes when a dialog that held it closes: the
// page's active list, so that its keys work at once. The main page sets
// it; a page without lists leaves the focus where the browser puts it.

let home: (() => void) | null = null;

/** Sets where the focus returns to; the function given back unsets it. */
export function setFocusHome(focus: () => void): () => void {
  home = focus;
  return () => {
    if (home === focus) home = null;
  };
}

/** Sends the focus home, unless an open dialog (one that was under the closed one) holds it. */
export function returnFocus(): void {
  const at = document.activeElement;
  if (at instanceof Element && at.closest('dialog[open]')) return;
  home?.();
}

/** Sends the focus home only when nothing holds it: what had it is gone. */
export function regainFocus(focus: () => void): void {
  const at = document.activeElement;
  if (!at || at === document.body || !at.isConnected) focus();
}
