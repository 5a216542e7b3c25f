// What the side bar shows for each place and where a click on it goes.
import type { DriveInfo } from '../../api/types';
import { translateKey } from '../../i18n/i18n';
import { schemeOfKind, SFTP_SCHEME } from '../../lib/addresses';
import { formatSize } from '../../lib/format';

/** A drive's label, else the text of its kind, with a drive letter in brackets. */
export function driveName(d: DriveInfo): string {
  const base = d.label ? d.label : translateKey(`drive.${d.kind}`);
  return /^[A-Za-z]:$/.test(d.letter) ? `${base} (${d.letter})` : base;
}

/** The free space, except for the home folder, which has no figure of its own. */
export function driveMeta(d: DriveInfo): string {
  return d.kind === 'home' ? '' : formatSize(d.freeBytes);
}

export const driveTitle = (d: DriveInfo) => `${d.root} ${d.label ?? ''}`;

/** A saved connection as the side bar reads it from the stored state. */
export interface ConnPlace {
  id: string;
  name: string;
  kind: string;
  title: string;
  place: string;
}

const text = (v: unknown, fallback = '') => (typeof v === 'string' ? v : fallback);

/**
 * The root address of a saved connection: the prefix of its own kind, so that
 * the address reaches the back end that speaks its protocol. A record without
 * a kind is an SFTP one.
 */
export function connPlace(raw: unknown): ConnPlace {
  const c = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<string, unknown>;
  const own = schemeOfKind(text(c.kind));
  const kind = own ? text(c.kind) : 'sftp';
  const name = text(c.name);
  const port = typeof c.port === 'number' ? c.port : 22;
  return {
    id: text(c.id),
    name,
    kind,
    title: `${text(c.username)}@${text(c.host)}:${port}`,
    place: `${own ?? SFTP_SCHEME}${name}/`,
  };
}

/**
 * The folder a shelf item sits in: the text before the last separator, or
 * null when the path names no folder. Drive paths split on "\"; a path from
 * "/" splits on "/", and an item at the top lies in "/".
 */
export function shelfFolder(path: string): string | null {
  const back = path.lastIndexOf('\\');
  if (back > 0) return path.slice(0, back);
  if (back < 0 && path.startsWith('/')) {
    const slash = path.replace(/\/+$/, '').lastIndexOf('/');
    if (slash >= 0) return slash === 0 ? '/' : path.slice(0, slash);
  }
  return null;
}

/** Same place ignoring letter case, as favourites are matched. */
export const samePlace = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export const RECENTS_SHOWN = 12;
