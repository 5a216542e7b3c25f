// Path helpers of the panes: SFTP addresses split on "/", every other
// path on "\" (drive paths) or from "/" (breadcrumbs of local folders).
import { isSftpPath, SFTP_SCHEME } from './addresses';

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * A name or path as shown: each byte of a name on disk that is not UTF-8
 * arrives as a lone surrogate and is shown as U+FFFD. Only for showing: the
 * page sends back the text it was given, which names the entry exactly.
 */
export function shownText(text: string): string {
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

/** The last non-empty part; the whole text when no part remains. */
export function baseName(path: string): string {
  const parts = path.split(isSftpPath(path) ? '/' : '\\').filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : path;
}

export interface Crumb {
  label: string;
  path: string;
}

export function breadcrumbs(path: string): Crumb[] {
  if (isSftpPath(path)) {
    const rest = path.slice(SFTP_SCHEME.length);
    const slash = rest.indexOf('/');
    const name = slash < 0 ? rest : rest.slice(0, slash);
    const crumbs: Crumb[] = [{ label: name, path: `${SFTP_SCHEME}${name}/` }];
    let at = `${SFTP_SCHEME}${name}`;
    for (const part of (slash < 0 ? '' : rest.slice(slash + 1)).split('/')) {
      if (!part) continue;
      at = `${at}/${part}`;
      crumbs.push({ label: part, path: at });
    }
    return crumbs;
  }
  if (path.startsWith('/')) {
    const crumbs: Crumb[] = [{ label: '/', path: '/' }];
    let at = '';
    for (const part of path.split('/')) {
      if (!part) continue;
      at = `${at}/${part}`;
      crumbs.push({ label: part, path: at });
    }
    return crumbs;
  }
  const [first, ...rest] = path.replace(/\\+$/, '').split('\\');
  const crumbs: Crumb[] = [{ label: first, path: `${first}\\` }];
  let at = `${first}\\`;
  for (const part of rest) {
    if (!part) continue;
    at = at.endsWith('\\') ? at + part : `${at}\\${part}`;
    crumbs.push({ label: part, path: at });
  }
  return crumbs;
}

/** "c:" for a drive path, "\\server\share" for a share (lower case), else "". */
export function driveRootOf(path: string): string {
  const text = path.trim().replace(/\\+$/, '');
  const drive = /^[A-Za-z]:/.exec(text);
  if (drive) return drive[0].toLowerCase();
  const share = /^\\\\[^\\]+\\[^\\]+/.exec(text);
  return share ? share[0].toLowerCase() : '';
}

/** A drop moves within one drive and copies everywhere else. */
export function dropAction(from: string, to: string): 'move' | 'copy' {
  const root = driveRootOf(from);
  return root !== '' && root === driveRootOf(to) ? 'move' : 'copy';
}
