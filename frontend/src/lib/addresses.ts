// Which texts are remote addresses, and of which kind. The page asks two
// different questions, and each rule asks the one it is about:
// - isSftpPath: rules for SFTP addresses only (crumbs and names split on "/",
//   the search note, which entries and folders get the page's menus);
// - isRemote: rules for any remote address (which command a call goes to, the
//   batch rename, the watcher, the shelf and sync, which stay local).

export type BackendKind = 'sftp' | 'ftp' | 'webdav';

/** The remote-address prefixes, in the order they are tried. */
export const REMOTE_SCHEMES: ReadonlyArray<readonly [prefix: string, kind: BackendKind]> = [
  ['sftp://', 'sftp'],
  ['ftp://', 'ftp'],
  ['ftps://', 'ftp'],
  ['webdav://', 'webdav'],
  ['webdavs://', 'webdav'],
];

/** The prefix of every saved connection's address in the side bar. */
export const SFTP_SCHEME = 'sftp://';

/** The back-end kind of the first prefix that matches, else null. */
export function backendKindOf(path: string): BackendKind | null {
  for (const [prefix, kind] of REMOTE_SCHEMES) {
    if (path.startsWith(prefix)) return kind;
  }
  return null;
}

/** An address of any remote kind. */
export function isRemote(path: string): boolean {
  return backendKindOf(path) !== null;
}

/** An SFTP address; FTP and WebDAV addresses are not. */
export function isSftpPath(path: string): boolean {
  return path.startsWith(SFTP_SCHEME);
}

/** The plain prefix of a kind ("ftp://" rather than "ftps://"), or null for a kind without one. */
export function schemeOfKind(kind: string): string | null {
  return REMOTE_SCHEMES.find(([, k]) => k === kind)?.[0] ?? null;
}
