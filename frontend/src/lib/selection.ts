// Selection by mouse. The selection is a list of paths in the order they
// were chosen, so that it survives a reload of the folder; the anchor is a
// position among the shown entries (-1 for none).

export interface PaneSelection {
  paths: string[];
  anchor: number;
}

export const NO_SELECTION: PaneSelection = { paths: [], anchor: -1 };

export interface ClickMods {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/**
 * The selection after a click on the entry at `path`, found at `index` of
 * the shown entries (-1 when it is not among them): Shift with an anchor
 * takes the range, Ctrl or Meta toggles the entry, a plain click selects
 * only it.
 */
export function clickSelection(
  sel: PaneSelection,
  path: string,
  index: number,
  shown: ReadonlyArray<{ path: string }>,
  mods: ClickMods,
): PaneSelection {
  if (mods.shiftKey && sel.anchor >= 0 && index >= 0) {
    const lo = Math.min(sel.anchor, index);
    const hi = Math.max(sel.anchor, index);
    return { paths: shown.slice(lo, hi + 1).map((e) => e.path), anchor: sel.anchor };
  }
  if (mods.ctrlKey || mods.metaKey) {
    const paths = sel.paths.includes(path) ? sel.paths.filter((p) => p !== path) : [...sel.paths, path];
    return { paths, anchor: index };
  }
  return { paths: [path], anchor: index };
}

/** Every shown entry, without an anchor. */
export function selectAll(shown: ReadonlyArray<{ path: string }>): PaneSelection {
  return { paths: shown.map((e) => e.path), anchor: -1 };
}

/** A right-click on an entry outside the selection makes it the only one; on a selected entry nothing changes. */
export function rightClickSelection(sel: PaneSelection, path: string, index: number): PaneSelection {
  return sel.paths.includes(path) ? sel : { paths: [path], anchor: index };
}

/** The entries among the shown ones that are selected, in shown order. */
export function selectedInShownOrder<T extends { path: string }>(sel: PaneSelection, shown: readonly T[]): T[] {
  const set = new Set(sel.paths);
  return shown.filter((e) => set.has(e.path));
}

/** The selection without these paths; the anchor goes with the last of them. */
export function dropPaths(sel: PaneSelection, gone: ReadonlySet<string>): PaneSelection {
  const paths = sel.paths.filter((p) => !gone.has(p));
  if (paths.length === sel.paths.length) return sel;
  return { paths, anchor: paths.length ? sel.anchor : -1 };
}
