// Completion of folder names in the address bar's edit field.

export interface CompletionItem {
  name: string;
  isDir: boolean;
}

export const MAX_CANDIDATES = 8;

/**
 * The text (trailing white space removed) split at its last "\" or "/": the
 * folder part with that separator, and the partial name after it. Without
 * a separator the folder is empty.
 */
export function splitCompletion(text: string): { dir: string; partial: string } {
  const t = text.replace(/\s+$/, '');
  const at = Math.max(t.lastIndexOf('\\'), t.lastIndexOf('/'));
  return at < 0 ? { dir: '', partial: t } : { dir: t.slice(0, at + 1), partial: t.slice(at + 1) };
}

/** The entries starting with the partial name ignoring case, folders first, then by name; at most eight. */
export function completionCandidates(all: readonly CompletionItem[], partial: string): CompletionItem[] {
  const p = partial.toLowerCase();
  return all
    .filter((e) => e.name.toLowerCase().startsWith(p))
    .sort((a, b) => (a.isDir !== b.isDir ? (a.isDir ? -1 : 1) : a.name.toLowerCase().localeCompare(b.name.toLowerCase())))
    .slice(0, MAX_CANDIDATES);
}

/** What follows a folder's name: "\" when the folder part holds one, else "/". */
export function completionSeparator(dir: string): string {
  return dir.includes('\\') ? '\\' : '/';
}

/** The field's text once a candidate is taken. */
export function completedText(dir: string, item: CompletionItem): string {
  return dir + item.name + (item.isDir ? completionSeparator(dir) : '');
}
