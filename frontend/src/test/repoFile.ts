// Files of the repository, read from a test (build outputs, shared fixtures).

/** The absolute path of `rel`, a path from the repository's root. */
export function repoPath(rel: string): string {
  // This file is frontend/src/test/repoFile.ts. Its own address, not one
  // made from it: the runner rewrites `new URL(text, import.meta.url)`.
  const here = decodeURIComponent(new URL(import.meta.url).pathname).split('/');
  return [...here.slice(0, -4), rel].join('/');
}

/** The text of the file at `path`; throws when it cannot be read. */
export async function readText(path: string): Promise<string> {
  // Node's own modules, named at run time: the page's type set has none.
  const fsName = 'node:fs';
  const fs = (await import(/* @vite-ignore */ fsName)) as { readFileSync(path: string, enc: string): string };
  return fs.readFileSync(path, 'utf8');
}
