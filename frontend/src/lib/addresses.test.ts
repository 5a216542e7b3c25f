import { describe, expect, it } from 'vitest';
import { backendKindOf, isRemote, isSftpPath, schemeOfKind } from './addresses';

describe('the two questions', () => {
  // FTP and WebDAV addresses are remote but not SFTP: the rules for SFTP
  // addresses alone treat them as any other entry.
  it.each([
    ['sftp://srv/a', 'sftp', true],
    ['sftp://', 'sftp', true],
    ['ftp://srv/a', 'ftp', false],
    ['ftps://srv/a', 'ftp', false],
    ['webdav://srv/a', 'webdav', false],
    ['webdavs://srv/a', 'webdav', false],
    ['SFTP://srv', null, false],
    ['/home/sftp://x', null, false],
    ['C:\\work', null, false],
    ['', null, false],
  ])('%s', (path, kind, sftp) => {
    expect(backendKindOf(path)).toBe(kind);
    expect(isRemote(path)).toBe(kind !== null);
    expect(isSftpPath(path)).toBe(sftp);
  });

  it.each([
    ['sftp', 'sftp://'],
    ['ftp', 'ftp://'],
    ['webdav', 'webdav://'],
    ['SFTP', null],
    ['constructor', null],
    ['', null],
  ])('the prefix of kind %j', (kind, prefix) => {
    expect(schemeOfKind(kind)).toBe(prefix);
  });
});
