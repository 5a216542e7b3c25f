// Key combinations of the rebindable actions, written "Ctrl+Shift+C".

export const DEFAULT_SHORTCUTS = {
  rename: 'F2',
  refresh: 'F5',
  goUp: 'Backspace',
  copy: 'Ctrl+C',
  cut: 'Ctrl+X',
  paste: 'Ctrl+V',
  selectAll: 'Ctrl+A',
} as const;

export type ShortcutAction = keyof typeof DEFAULT_SHORTCUTS;
export type Shortcuts = Record<ShortcutAction, string>;

/** The defaults with each stored override of the seven actions in place; other names are ignored. */
export function effectiveShortcuts(overrides: Readonly<Record<string, unknown>> | null | undefined): Shortcuts {
  const out: Shortcuts = { ...DEFAULT_SHORTCUTS };
  for (const action of Object.keys(DEFAULT_SHORTCUTS) as ShortcutAction[]) {
    const combo = overrides?.[action];
    if (typeof combo === 'string') out[action] = combo;
  }
  return out;
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);

/**
 * The combination a key press makes, or null for space, a modifier alone or
 * a character typed without a modifier. Named keys (F5, Delete, arrows)
 * count on their own.
 */
export function comboFromEvent(e: KeyLike): string | null {
  const single = [...e.key].length === 1;
  const key = single ? e.key.toUpperCase() : e.key;
  if (e.key === ' ' || MODIFIER_KEYS.has(e.key)) return null;
  const mods = [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift', e.metaKey && 'Meta'].filter(
    (m): m is string => typeof m === 'string',
  );
  if (single && mods.length === 0) return null;
  return [...mods, key].join('+');
}

/**
 * Which action each combination names. A stored binding beats another
 * action's default on the same combination; of two stored bindings (or two
 * defaults) on one combination, the later action in the defaults' order wins.
 */
export function keyBindings(overrides: Readonly<Record<string, unknown>> | null | undefined): ReadonlyMap<string, ShortcutAction> {
  const eff = effectiveShortcuts(overrides);
  const stored = (a: ShortcutAction) => typeof overrides?.[a] === 'string';
  const actions = Object.keys(DEFAULT_SHORTCUTS) as ShortcutAction[];
  const map = new Map<string, ShortcutAction>();
  for (const a of actions) if (!stored(a)) map.set(eff[a], a);
  for (const a of actions) if (stored(a)) map.set(eff[a], a);
  return map;
}
