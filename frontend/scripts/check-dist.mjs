// Fails the build unless dist holds exactly the eight expected files.
import { fileURLToPath } from 'node:url';
import { checkDist } from './dist-layout.mjs';

const dir = process.argv[2] ?? fileURLToPath(new URL('../dist', import.meta.url));
try {
  const files = checkDist(dir);
  console.log(`check-dist: ${files.length} files as expected`);
} catch (e) {
  console.error(`check-dist: ${e.message}`);
  process.exit(1);
}
