// Buckets of a grouped view. Their labels are fixed texts, the same in both
// languages.

export interface GroupableEntry {
  name: string;
  isDir: boolean;
  mtimeMs: number;
}

export interface Bucket<T> {
  /** What a collapsed bucket is remembered by. */
  key: string;
  label: string;
  entries: T[];
}

const DAY_MS = 86_400_000;

const KIND_EXTENSIONS: ReadonlyArray<readonly [string, string]> = [
  ['图片', 'png jpg jpeg gif bmp webp svg ico tif tiff'],
  ['视频', 'mp4 mkv avi mov webm wmv flv m4v'],
  ['音频', 'mp3 wav flac aac ogg m4a wma'],
  ['文档', 'doc docx pdf txt md xls xlsx ppt pptx csv rtf'],
  ['压缩包', 'zip rar 7z tar gz bz2 xz'],
  ['可执行', 'exe msi bat cmd dll sys scr'],
  ['代码', 'js ts jsx tsx py rs go java c cpp h html css json sql sh'],
];
const KIND_OF = new Map<string, string>(KIND_EXTENSIONS.flatMap(([kind, exts]) => exts.split(' ').map((e) => [e, kind])));
const FOLDERS = '文件夹';
const OTHER = '其他文件';
export const KIND_ORDER = [FOLDERS, ...KIND_EXTENSIONS.map(([kind]) => kind), OTHER];
export const DATE_ORDER = ['今天', '昨天', '本周', '本月', '更早'];
const NO_EXT_KEY = '-';
const NO_EXT_LABEL = '无扩展名';

/** The lower-cased text after the last ".", when that "." is not the first character; else "". */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function kindOf(entry: GroupableEntry): string {
  if (entry.isDir) return FOLDERS;
  return KIND_OF.get(extensionOf(entry.name)) ?? OTHER;
}

function dateOf(entry: GroupableEntry, midnight: number): string {
  const t = entry.mtimeMs;
  if (!t) return '更早';
  if (t >= midnight) return '今天';
  if (t >= midnight - DAY_MS) return '昨天';
  if (t >= midnight - 6 * DAY_MS) return '本周';
  if (t >= midnight - 30 * DAY_MS) return '本月';
  return '更早';
}

/** Entries into buckets by key, in the order the keys first appear. */
function collect<T>(entries: readonly T[], keyOf: (e: T) => string): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const e of entries) {
    const k = keyOf(e);
    const list = out.get(k);
    if (list) list.push(e);
    else out.set(k, [e]);
  }
  return out;
}

function inOrder<T>(buckets: Map<string, T[]>, order: readonly string[]): Bucket<T>[] {
  return order.filter((k) => buckets.has(k)).map((k) => ({ key: k, label: k, entries: buckets.get(k)! }));
}

/**
 * The buckets of a grouping ("kind", "date" or "ext"), only those that hold
 * entries, each keeping the entries' order; null for "none" or any other
 * value. `now` is the current time in milliseconds.
 */
export function groupEntries<T extends GroupableEntry>(entries: readonly T[], groupBy: string, now: number): Bucket<T>[] | null {
  switch (groupBy) {
    case 'kind':
      return inOrder(collect(entries, kindOf), KIND_ORDER);
    case 'date': {
      const d = new Date(now);
      const midnight = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
      return inOrder(
        collect(entries, (e) => dateOf(e, midnight)),
        DATE_ORDER,
      );
    }
    case 'ext': {
      const byExt = collect(entries, (e) => extensionOf(e.name).toUpperCase() || NO_EXT_KEY);
      const buckets = [...byExt].map(([key, list]) => ({
        key,
        label: key === NO_EXT_KEY ? NO_EXT_LABEL : `${key} 文件`,
        entries: list,
      }));
      buckets.sort((a, b) => {
        if ((a.key === NO_EXT_KEY) !== (b.key === NO_EXT_KEY)) return a.key === NO_EXT_KEY ? 1 : -1;
        const x = a.label.toLowerCase();
        const y = b.label.toLowerCase();
        return x < y ? -1 : x > y ? 1 : 0;
      });
      return buckets;
    }
    default:
      return null;
  }
}
