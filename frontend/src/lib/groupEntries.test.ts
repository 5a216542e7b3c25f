import { describe, expect, it } from 'vitest';
import { groupEntries } from './groupEntries';

const DAY = 86_400_000;
const now = new Date(2025, 5, 18, 15, 30).getTime();
const midnight = new Date(2025, 5, 18).getTime();
const file = (name: string, mtimeMs = now) => ({ name, isDir: false, mtimeMs });
const dir = (name: string) => ({ name, isDir: true, mtimeMs: now });
const shape = (buckets: ReturnType<typeof groupEntries>) => buckets?.map((b) => [b.label, b.entries.map((e) => e.name)]);

describe('groupEntries', () => {
  it('"none" and unknown groupings give no buckets', () => {
    expect(groupEntries([file('a')], 'none', now)).toBeNull();
    expect(groupEntries([file('a')], 'size', now)).toBeNull();
  });

  it('by kind: fixed buckets in their order, only those with entries, order kept inside', () => {
    const entries = [
      file('z.tar'),
      file('Song.MP3'),
      dir('src.js'),
      file('b.png'),
      file('.png'),
      file('a.PNG'),
      file('run.sh'),
      file('notes'),
    ];
    expect(shape(groupEntries(entries, 'kind', now))).toEqual([
      ['文件夹', ['src.js']],
      ['图片', ['b.png', 'a.PNG']],
      ['音频', ['Song.MP3']],
      ['压缩包', ['z.tar']],
      ['代码', ['run.sh']],
      ['其他文件', ['.png', 'notes']],
    ]);
  });

  it('by date: midnight of the local day and the day steps; no time is earlier', () => {
    const entries = [
      file('today', midnight),
      file('yesterday', midnight - 1),
      file('yesterday-start', midnight - DAY),
      file('week', midnight - DAY - 1),
      file('week-end', midnight - 6 * DAY),
      file('month', midnight - 6 * DAY - 1),
      file('month-end', midnight - 30 * DAY),
      file('old', midnight - 30 * DAY - 1),
      file('never', 0),
    ];
    expect(shape(groupEntries(entries, 'date', now))).toEqual([
      ['今天', ['today']],
      ['昨天', ['yesterday', 'yesterday-start']],
      ['本周', ['week', 'week-end']],
      ['本月', ['month', 'month-end']],
      ['更早', ['old', 'never']],
    ]);
    expect(shape(groupEntries([file('a', 0)], 'date', now))).toEqual([['更早', ['a']]]);
  });

  it('by extension: labels sorted ignoring case, no extension last', () => {
    const entries = [file('Makefile'), file('b.txt'), file('a.PDF'), file('c.pdf'), file('.bashrc'), file('notes.'), file('x.7z')];
    expect(shape(groupEntries(entries, 'ext', now))).toEqual([
      ['7Z 文件', ['x.7z']],
      ['PDF 文件', ['a.PDF', 'c.pdf']],
      ['TXT 文件', ['b.txt']],
      ['无扩展名', ['Makefile', '.bashrc', 'notes.']],
    ]);
    expect(groupEntries([file('a.pdf')], 'ext', now)?.[0].key).toBe('PDF');
  });
});
