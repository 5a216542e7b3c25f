// Entries and listings of a folder as the native side sends them, for tests.
import type { Entry, Listing } from '../api/types';

/** A file of one byte in `dir`, with the fields given over those. */
export const entry = (dir: string, name: string, extra: Partial<Entry> = {}): Entry => ({
  name,
  path: `${dir}/${name}`,
  isDir: false,
  isHidden: false,
  readonly: false,
  createdMs: 0,
  size: 1,
  mtimeMs: 0,
  ...extra,
});

/** The listing of `path` with a file of each name, in order. */
export const listing = (path: string, names: string[], extra: Partial<Listing> = {}): Listing => ({
  path,
  entries: names.map((n) => entry(path, n)),
  truncated: false,
  total: names.length,
  readMs: 3,
  ...extra,
});
