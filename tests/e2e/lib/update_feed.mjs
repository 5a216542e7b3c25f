// A minisign-signed update feed on loopback: a key pair made with Debian's
// minisign, release archives of a small application folder, and the
// release manifest, served by feed_server.py.
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const here = new URL('.', import.meta.url).pathname;

/** Starts the feed in dir; resolves with { pubkey, endpoint, offer, hold, release, withdraw, stop }. */
export async function startFeed(dir) {
  mkdirSync(dir, { recursive: true });
  const pub = join(dir, 'feed.pub');
  const key = join(dir, 'feed.key');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', key], { stdio: 'ignore' });
  const pubkey = readFileSync(pub).toString('base64');

  const child = spawn('/usr/bin/python3', [join(here, 'feed_server.py'), dir], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('feed server did not start: ' + out)), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /serving (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.on('exit', (code) => reject(new Error('feed server exited with ' + code + ': ' + out)));
  });
  const base = `http://127.0.0.1:${port}`;
  const manifest = join(dir, 'latest.json');

  // A gzip-compressed tar of an application folder; incompressible filler
  // so that half the archive is a real part of the download.
  function archive(version) {
    const app = join(dir, `build-${version}`, 'tarnwick');
    mkdirSync(app, { recursive: true });
    writeFileSync(join(app, 'tarnwick'), `#!/bin/sh\necho ${version}\n`, { mode: 0o755 });
    writeFileSync(join(app, 'filler.bin'), randomBytes(256 * 1024));
    const file = join(dir, `tarnwick-${version}.tar.gz`);
    execFileSync('tar', ['-czf', file, '-C', join(dir, `build-${version}`), 'tarnwick']);
    return file;
  }

  function sign(file, signed = file) {
    const sig = `${file}.minisig`;
    execFileSync('minisign', ['-S', '-s', key, '-m', signed, '-x', sig, '-t', 'tarnwick test release'], { stdio: 'ignore' });
    return readFileSync(sig).toString('base64');
  }

  return {
    pubkey,
    endpoint: `${base}/latest.json`,
    /**
     * Publishes a release; with badSignature the signature is of other
     * bytes, so its download fails verification.
     */
    publish(version, { notes, badSignature = false } = {}) {
      const file = archive(version);
      let signature;
      if (badSignature) {
        const other = join(dir, `other-${version}`);
        writeFileSync(other, 'not the archive');
        signature = sign(file, other);
      } else signature = sign(file);
      const release = { version, pub_date: '2026-12-16T00:00:00Z', platforms: { 'linux-x86_64': { url: `${base}/tarnwick-${version}.tar.gz`, signature } } };
      if (notes !== undefined) release.notes = notes;
      writeFileSync(manifest, JSON.stringify(release));
      return file;
    },
    /** Takes the manifest away, so that scheduled checks find nothing. */
    withdraw() {
      rmSync(manifest, { force: true });
    },
    /** Holds the second half of the archive of version until release(version). */
    hold(version) {
      writeFileSync(join(dir, `tarnwick-${version}.tar.gz.hold`), '');
    },
    release(version) {
      rmSync(join(dir, `tarnwick-${version}.tar.gz.hold`), { force: true });
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
    },
  };
}
