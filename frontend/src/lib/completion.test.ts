import { describe, expect, it } from 'vitest';
import { completedText, completionCandidates, splitCompletion } from './completion';

describe('address completion', () => {
  it.each([
    ['C:\\Win', { dir: 'C:\\', partial: 'Win' }],
    ['/home/u/Do  ', { dir: '/home/u/', partial: 'Do' }],
    ['sftp://srv/a/b', { dir: 'sftp://srv/a/', partial: 'b' }],
    ['nothing', { dir: '', partial: 'nothing' }],
    ['/', { dir: '/', partial: '' }],
  ])('%s splits', (text, want) => {
    expect(splitCompletion(text)).toEqual(want);
  });

  const all = [
    { name: 'win.ini', isDir: false },
    { name: 'Windows', isDir: true },
    { name: 'winx', isDir: true },
    { name: 'WinAmp', isDir: true },
    { name: 'Users', isDir: true },
    ...Array.from({ length: 10 }, (_, i) => ({ name: `win${i}`, isDir: false })),
  ];

  it('offers at most eight names starting with the partial ignoring case, folders first', () => {
    const got = completionCandidates(all, 'win').map((c) => c.name);
    expect(got).toEqual(['WinAmp', 'Windows', 'winx', 'win.ini', 'win0', 'win1', 'win2', 'win3']);
    expect(completionCandidates(all, 'zz')).toEqual([]);
  });

  it("a folder taken gets the folder part's separator", () => {
    expect(completedText('C:\\', { name: 'Windows', isDir: true })).toBe('C:\\Windows\\');
    expect(completedText('/home/', { name: 'u', isDir: true })).toBe('/home/u/');
    expect(completedText('/home/', { name: 'f.txt', isDir: false })).toBe('/home/f.txt');
  });
});
