// The page-wide clipboard for copying and moving between panes; not the
// system clipboard. It lives as long as the page.

export interface ClipItem {
  path: string;
  name: string;
  isDir: boolean;
}

export interface InAppClipboard {
  mode: 'copy' | 'cut';
  items: ClipItem[];
}

type Listener = () => void;

let current: InAppClipboard | null = null;
const listeners = new Set<Listener>();

export function getClipboard(): InAppClipboard | null {
  return current;
}

/** Replaces the clipboard (null empties it) and tells every subscriber. */
export function setClipboard(next: InAppClipboard | null): void {
  current = next && next.items.length ? next : null;
  for (const l of [...listeners]) l();
}

export function subscribeClipboard(listener: Listener): () => void {
  const entry = () => listener();
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
