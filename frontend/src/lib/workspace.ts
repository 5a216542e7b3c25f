// The pane layouts and the folders the panes start in.
import { translate } from '../i18n/i18n';

export const LAYOUTS = ['one', 'two', 'three', 'grid'] as const;
export type Layout = (typeof LAYOUTS)[number];

const PANE_COUNT: Record<Layout, number> = { one: 1, two: 2, three: 3, grid: 4 };

/** Any text that names no layout counts as "two". */
export function normaliseLayout(text: unknown): Layout {
  return (LAYOUTS as readonly unknown[]).includes(text) ? (text as Layout) : 'two';
}

export function paneCount(layout: Layout): number {
  return PANE_COUNT[layout];
}

export interface DriveLike {
  root: string;
  kind: string;
}

export interface StoredWorkspace {
  workspace?: { layout?: unknown; panes?: ReadonlyArray<{ path?: unknown } | null> | null } | null;
  recents?: ReadonlyArray<{ path?: unknown } | null> | null;
}

/** Whether the drive list comes from a platform whose roots start with "/". */
export function isPosix(drives: readonly DriveLike[]): boolean {
  return drives.some((d) => typeof d.root === 'string' && d.root.startsWith('/'));
}

const DRIVE_LETTER_PATH = /^[A-Za-z]:([\\/]|$)/;

/** Not empty, and on a posix platform not a drive-letter path. */
export function isUsablePath(path: unknown, posix: boolean): path is string {
  return typeof path === 'string' && path !== '' && !(posix && DRIVE_LETTER_PATH.test(path));
}

export interface RestoredWorkspace {
  layout: Layout;
  panes: string[];
}

/**
 * The layout and pane folders of a stored workspace: the usable saved paths
 * in order, the rest filled with the first saved path, else the first usable
 * recent folder, else the first fixed drive's root, else the first drive's,
 * else "C:\".
 */
export function restoreWorkspace(state: StoredWorkspace | null, drives: readonly DriveLike[]): RestoredWorkspace {
  const posix = isPosix(drives);
  const layout = normaliseLayout(state?.workspace?.layout);
  const pathsOf = (list: ReadonlyArray<{ path?: unknown } | null> | null | undefined) =>
    (Array.isArray(list) ? list : []).map((p) => p?.path).filter((p): p is string => isUsablePath(p, posix));
  const saved = pathsOf(state?.workspace?.panes);
  const fallback = saved[0] ?? pathsOf(state?.recents)[0] ?? drives.find((d) => d.kind === 'fixed')?.root ?? drives[0]?.root ?? 'C:\\';
  const panes = Array.from({ length: paneCount(layout) }, (_, i) => saved[i] ?? fallback);
  return { layout, panes };
}

/**
 * The pane folders and active pane after a layout change: extended with the
 * active pane's folder (or an empty text), then cut to the new count.
 */
export function resizePanes(paths: readonly string[], active: number, layout: Layout): { paths: string[]; active: number } {
  const n = paneCount(layout);
  const fill = paths[active] ?? '';
  const out = paths.slice(0, n);
  while (out.length < n) out.push(fill);
  return { paths: out, active: Math.min(active, n - 1) };
}

/** The folders a sync dialog starts with: the active pane's (or the first set), and another one. */
export function syncSides(paths: readonly string[], active: number): { left: string; right: string } {
  const left = paths[active] || paths.find((p) => p !== '') || '';
  const right = paths.find((p, i) => i !== active && p !== '' && p !== left) ?? '';
  return { left, right };
}

/**
 * The note after copying or moving items one by one: the done text with
 * the successes, then " · ", the failure text, " ×" and the failures.
 */
export function transferNote(action: 'copy' | 'move', done: number, failed: number): string {
  const text = translate(action === 'move' ? 'clip.cutDone' : 'clip.copyDone', { count: done });
  return failed > 0 ? `${text} · ${translate('err.io')} ×${failed}` : text;
}
