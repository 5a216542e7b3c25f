// How sizes, times and entry types are written in the lists.
import { translate } from '../i18n/i18n';

const UNITS = ['KB', 'MB', 'GB', 'TB'] as const;

/** Bytes in steps of 1024: "512 B", "1.5 KB", "100 KB", "1024 TB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value >= 100 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** Local "YYYY-MM-DD HH:MM"; an em dash for no time (0, absent or not a number). */
export function formatTime(ms: number | null | undefined): string {
  if (!ms || !Number.isFinite(ms)) return '—';
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The extension after the last ".", when that "." is neither the first nor the last character. */
function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot <= 0 || dot === name.length - 1 ? null : name.slice(dot + 1);
}

/** "Folder" for a folder; a file's extension in upper case, else "File". */
export function typeLabel(entry: { name: string; isDir: boolean }): string {
  if (entry.isDir) return translate('type.dir');
  const ext = extensionOf(entry.name);
  return ext === null ? translate('type.file') : ext.toUpperCase();
}
