import { describe, expect, it } from 'vitest';
import { baseName, breadcrumbs, driveRootOf, dropAction, shownText } from './paths';

describe('baseName', () => {
  it.each([
    ['sftp://srv/', 'srv'],
    ['sftp://srv/a/b.txt', 'b.txt'],
    ['sftp://srv/a//', 'a'],
    ['C:\\work\\a.txt', 'a.txt'],
    ['C:\\work\\', 'work'],
    ['\\\\srv\\share', 'share'],
    ['/', '/'],
    ['/Users/a/b.txt', '/Users/a/b.txt'],
    ['ftp://srv/a/b', 'ftp://srv/a/b'],
    ['', ''],
  ])('%j is %j', (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});

describe('breadcrumbs', () => {
  const crumbs = (...pairs: string[][]) => pairs.map(([label, path]) => ({ label, path }));
  it.each([
    ['/', crumbs(['/', '/'])],
    ['/home/a', crumbs(['/', '/'], ['home', '/home'], ['a', '/home/a'])],
    ['//home//a/', crumbs(['/', '/'], ['home', '/home'], ['a', '/home/a'])],
    ['sftp://srv', crumbs(['srv', 'sftp://srv/'])],
    ['sftp://srv/', crumbs(['srv', 'sftp://srv/'])],
    ['sftp://srv/a/b', crumbs(['srv', 'sftp://srv/'], ['a', 'sftp://srv/a'], ['b', 'sftp://srv/a/b'])],
    ['sftp://srv//a/', crumbs(['srv', 'sftp://srv/'], ['a', 'sftp://srv/a'])],
    ['C:\\', crumbs(['C:', 'C:\\'])],
    ['C:\\work\\\\src\\', crumbs(['C:', 'C:\\'], ['work', 'C:\\work'], ['src', 'C:\\work\\src'])],
    ['\\\\srv\\share\\d', crumbs(['', '\\'], ['srv', '\\srv'], ['share', '\\srv\\share'], ['d', '\\srv\\share\\d'])],
  ])('%j', (path, want) => {
    expect(breadcrumbs(path)).toEqual(want);
  });
});

describe('driveRootOf and dropAction', () => {
  it.each([
    ['C:\\a', 'c:'],
    ['  d:\\x\\y  ', 'd:'],
    ['e:', 'e:'],
    ['\\\\Srv\\Share\\d', '\\\\srv\\share'],
    ['\\\\srv\\share\\\\', '\\\\srv\\share'],
    ['\\\\srv', ''],
    ['/home/a', ''],
    ['sftp://srv/a', ''],
    ['', ''],
  ])('drive root of %j is %j', (path, root) => {
    expect(driveRootOf(path)).toBe(root);
  });

  it.each([
    ['C:\\a', 'c:\\b', 'move'],
    ['C:\\a', 'D:\\b', 'copy'],
    ['\\\\srv\\share\\a', '\\\\SRV\\share\\b', 'move'],
    ['\\\\srv\\one\\a', '\\\\srv\\two\\b', 'copy'],
    ['/home/a', '/home/b', 'copy'],
    ['sftp://srv/a', 'sftp://srv/b', 'copy'],
  ])('%j onto %j is %s', (from, to, action) => {
    expect(dropAction(from, to)).toBe(action);
  });
});

describe('shownText', () => {
  it.each([
    ['bad\udcc3.txt', 'bad\uFFFD.txt'],
    ['\udcff\udc80', '\uFFFD\uFFFD'],
    ['a\ud83d\ude00b', 'a\ud83d\ude00b'], // a pair is a character, kept
    ['x\ud83d', 'x\uFFFD'],
    ['plain', 'plain'],
  ])('%j', (text, want) => {
    expect(shownText(text)).toBe(want);
  });

  it('leaves the text it was given as it was', () => {
    const name = 'bad\udcc3.txt';
    shownText(name);
    expect(JSON.stringify(name)).toBe('"bad\\udcc3.txt"');
  });
});
