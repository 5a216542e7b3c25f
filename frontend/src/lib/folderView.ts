// Per-folder view settings: a folder takes each field from the nearest
// folder of its own path that sets it, else from the defaults.

export interface FolderViewFields {
  viewMode?: string | null;
  sortBy?: string | null;
  sortDir?: string | null;
  groupBy?: string | null;
}

export interface EffectiveView {
  viewMode: string;
  sortBy: string;
  sortDir: string;
  groupBy: string;
}

const FIELDS = ['viewMode', 'sortBy', 'sortDir', 'groupBy'] as const;

/** The comparison form of a folder: end trimmed, trailing backslashes removed, lower case. */
export function folderKey(text: string): string {
  return text.trimEnd().replace(/\\+$/, '').toLowerCase();
}

/**
 * The folders whose views apply to a path, nearest first: the folder itself,
 * then each shorter prefix of its backslash-separated parts. A path without
 * backslashes ("/"-rooted, a remote address) has only itself.
 */
export function candidateFolders(path: string): string[] {
  const key = folderKey(path);
  const out = [key];
  if (!key.includes('\\')) return out;
  const parts = key.split('\\').filter((p) => p !== '');
  for (let n = parts.length; n >= 1; n--) {
    const prefix = parts.slice(0, n).join('\\');
    if (prefix !== out[out.length - 1]) out.push(prefix);
  }
  return out;
}

const isSet = (v: unknown): v is string => typeof v === 'string' && v !== '';

export function resolveFolderView(
  folderViews: Readonly<Record<string, FolderViewFields | null | undefined>> | null | undefined,
  path: string,
  defaults: EffectiveView,
): EffectiveView {
  const out: EffectiveView = { ...defaults };
  if (!folderViews) return out;
  const byKey = new Map<string, FolderViewFields>();
  for (const [k, v] of Object.entries(folderViews)) if (v) byKey.set(folderKey(k), v);
  if (!byKey.size) return out;
  const taken = new Set<string>();
  for (const folder of candidateFolders(path)) {
    const view = byKey.get(folder);
    if (!view) continue;
    for (const field of FIELDS) {
      const v = view[field];
      if (!taken.has(field) && isSet(v)) {
        out[field] = v;
        taken.add(field);
      }
    }
  }
  return out;
}

/** The defaults a pane's preferences give: details and no grouping where they say nothing. */
export function viewDefaults(prefs: {
  viewMode?: string | null;
  sortBy?: string | null;
  sortDir?: string | null;
  groupBy?: string | null;
}): EffectiveView {
  return {
    viewMode: prefs.viewMode || 'details',
    sortBy: prefs.sortBy || 'name',
    sortDir: prefs.sortDir || 'asc',
    groupBy: prefs.groupBy || 'none',
  };
}
