import { afterEach, describe, expect, it } from 'vitest';
import { setLang } from '../i18n/i18n';
import { formatSize, formatTime, typeLabel } from './format';

afterEach(() => setLang('en'));

describe('formatSize', () => {
  const K = 1024;
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [99.94 * K, '99.9 KB'],
    [100 * K, '100 KB'],
    [K * K - 1, '1024 KB'],
    [K * K, '1.0 MB'],
    [5.25 * K ** 3, '5.3 GB'],
    [K ** 4, '1.0 TB'],
    [K ** 5, '1024 TB'],
    [3 * K ** 5, '3072 TB'],
  ])('%d bytes is %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatTime', () => {
  it.each([
    ['zero', 0, '—'],
    ['absent', undefined, '—'],
    ['null', null, '—'],
    ['not a number', NaN, '—'],
    ['padded fields, no seconds', new Date(2024, 0, 5, 7, 3, 59).getTime(), '2024-01-05 07:03'],
    ['two-digit fields', new Date(2031, 11, 31, 23, 59).getTime(), '2031-12-31 23:59'],
    ['before 1970', new Date(1969, 6, 20, 20, 17).getTime(), '1969-07-20 20:17'],
  ])('%s', (_name, ms, text) => {
    expect(formatTime(ms)).toBe(text);
  });
});

describe('typeLabel', () => {
  it.each([
    ['report.PDF', false, 'PDF'],
    ['archive.tar.gz', false, 'GZ'],
    ['straße.ß', false, 'SS'],
    ['.bashrc', false, 'File'],
    ['notes.', false, 'File'],
    ['Makefile', false, 'File'],
    ['src.d', true, 'Folder'],
  ])('%s (folder %s) is %s', (name, isDir, label) => {
    expect(typeLabel({ name, isDir })).toBe(label);
  });

  it('names folders and plain files in Chinese', () => {
    setLang('zh');
    expect(typeLabel({ name: 'a', isDir: true })).toBe('文件夹');
    expect(typeLabel({ name: 'README', isDir: false })).toBe('文件');
    expect(typeLabel({ name: 'a.txt', isDir: false })).toBe('TXT');
  });
});
