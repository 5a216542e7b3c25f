#!/usr/bin/env node
// Writes the C++ source of the application context from the context
// configuration, the built front-end and the deployment's update settings:
//
//   node tools/gen_context.mjs --config frontend/context/app-context.json \
//     --dist frontend/dist --out build/generated/context_data.cpp \
//     --version-header build/generated/include/support/version.h \
//     [--endpoint URL] [--pubkey BASE64]
//
// The version is the program's own, read from the header the build writes
// from the top-level CMake project; the configuration carries none.
//
// Every value is checked here so that a bad one stops the build; the output
// is rewritten only when its text changes.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants as zc } from 'node:zlib';
import { checkDist } from '../frontend/scripts/dist-layout.mjs';

const DEFAULT_ENDPOINT = 'https://updates.tarnwick.invalid/updates/tarnwick/latest.json';

function fail(message) {
  console.error(`gen_context: ${message}`);
  process.exit(1);
}

function parseArgs(argv) {
  const known = new Set(['config', 'dist', 'out', 'endpoint', 'pubkey', 'version-header']);
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const m = /^--([a-z-]+)(?:=(.*))?$/.exec(argv[i]);
    if (!m || !known.has(m[1])) fail(`unknown argument ${argv[i]}`);
    out[m[1]] = m[2] !== undefined ? m[2] : argv[++i];
    if (out[m[1]] === undefined) fail(`--${m[1]} needs a value`);
  }
  return out;
}

// ---- checks -------------------------------------------------------------

const SEMVER =
  /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?(?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$/;

function checkUrl(what, text, protocols) {
  let url;
  try {
    url = new URL(text);
  } catch {
    fail(`${what} is not an address: ${JSON.stringify(text)}`);
  }
  if (!protocols.includes(url.protocol)) fail(`${what} must use ${protocols.join(' or ')}: ${text}`);
  if (url.username || url.password) fail(`${what} must not carry credentials`);
  return url;
}

// The 152-character form: Base64 of a minisign public-key file, whose second
// line is Base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key.
function checkPubkey(text) {
  if (text === '') return;
  if (text.length !== 152 || !/^[A-Za-z0-9+/]+={0,2}$/.test(text)) {
    fail('the update public key must be the 152-character Base64 form of a minisign public-key file');
  }
  const decoded = Buffer.from(text, 'base64');
  if (decoded.toString('base64') !== text) fail('the update public key is not canonical Base64');
  const lines = decoded.toString('utf8').split('\n');
  if (!lines[0].startsWith('untrusted comment:') || lines.length < 2) {
    fail('the update public key does not hold a minisign public-key file');
  }
  const key = Buffer.from(lines[1].trim(), 'base64');
  if (key.length !== 42 || key.subarray(0, 2).toString('latin1') !== 'Ed') {
    fail('the update public key line is not an Ed25519 minisign key');
  }
}

// ---- C++ text -----------------------------------------------------------

function cstr(s) {
  let out = '"';
  for (const b of Buffer.from(String(s), 'utf8')) {
    if (b === 0x22) out += '\\"';
    else if (b === 0x5c) out += '\\\\';
    else if (b >= 0x20 && b < 0x7f && b !== 0x3f) out += String.fromCharCode(b);
    else out += '\\' + b.toString(8).padStart(3, '0');
  }
  return out + '"';
}

function bytes(buf) {
  const lines = [];
  for (let i = 0; i < buf.length; i += 24) lines.push('  ' + [...buf.subarray(i, i + 24)].join(',') + ',');
  return lines.join('\n');
}

// The window keys the configuration may set, with their C++ member and type.
const WINDOW_KEYS = {
  label: ['label', 'string'],
  url: ['url', 'string'],
  title: ['title', 'string'],
  width: ['width', 'number'],
  height: ['height', 'number'],
  minWidth: ['min_width', 'number'],
  minHeight: ['min_height', 'number'],
  maxWidth: ['max_width', 'number'],
  maxHeight: ['max_height', 'number'],
  x: ['x', 'number'],
  y: ['y', 'number'],
  titleBarStyle: ['title_bar_style', 'string'],
  hiddenTitle: ['hidden_title', 'boolean'],
  dragDropEnabled: ['drag_drop_enabled', 'boolean'],
  create: ['create', 'boolean'],
  center: ['center', 'boolean'],
  decorations: ['decorations', 'boolean'],
  shadow: ['shadow', 'boolean'],
  resizable: ['resizable', 'boolean'],
  minimizable: ['minimizable', 'boolean'],
  maximizable: ['maximizable', 'boolean'],
  closable: ['closable', 'boolean'],
  visible: ['visible', 'boolean'],
  focus: ['focus', 'boolean'],
  maximized: ['maximized', 'boolean'],
  fullscreen: ['fullscreen', 'boolean'],
  transparent: ['transparent', 'boolean'],
  alwaysOnTop: ['always_on_top', 'boolean'],
  alwaysOnBottom: ['always_on_bottom', 'boolean'],
  visibleOnAllWorkspaces: ['visible_on_all_workspaces', 'boolean'],
  skipTaskbar: ['skip_taskbar', 'boolean'],
  contentProtected: ['content_protected', 'boolean'],
  zoomHotkeysEnabled: ['zoom_hotkeys', 'boolean'],
  incognito: ['incognito', 'boolean'],
  useHttpsScheme: ['use_https_scheme', 'boolean'],
  devtools: ['devtools', 'boolean'],
};

function windowLines(win) {
  if (typeof win !== 'object' || win === null) fail('the configuration needs one window');
  for (const k of ['label', 'url', 'title', 'width', 'height']) if (!(k in win)) fail(`window: missing ${k}`);
  const lines = [];
  for (const [key, value] of Object.entries(win)) {
    const known = WINDOW_KEYS[key];
    if (!known) fail(`window: unknown setting ${key}`);
    const [member, type] = known;
    if (typeof value !== type) fail(`window: ${key} must be a ${type}`);
    if (type === 'number' && !(Number.isFinite(value) && value > 0)) fail(`window: ${key} must be positive`);
    const literal = type === 'string' ? cstr(value) : type === 'number' ? `${value}.0` : String(value);
    lines.push(`  c.window.${member} = ${literal};`);
  }
  if (win.minWidth > win.width || win.minHeight > win.height) fail('window: minimum size above the initial size');
  return lines;
}

function contentType(file) {
  const types = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.css': 'text/css',
    '.json': 'application/json',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.ico': 'image/x-icon',
    '.woff2': 'font/woff2',
    '.wasm': 'application/wasm',
    '.txt': 'text/plain',
  };
  return types[extname(file).toLowerCase()] ?? 'application/octet-stream';
}

// A 32x32 RGBA mark: a rounded square in the brand colour holding a white
// folder outline, edges softened by 4x4 supersampling.
function makeIcon() {
  const size = 32;
  const out = Buffer.alloc(size * size * 4);
  const inRounded = (x, y, x0, y0, x1, y1, r) => {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const cx = Math.min(Math.max(x, x0 + r), x1 - r);
    const cy = Math.min(Math.max(y, y0 + r), y1 - r);
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  };
  const folder = (x, y) =>
    inRounded(x, y, 7, 11, 25, 24, 1.5) || inRounded(x, y, 7, 8.5, 15, 13, 1.5);
  const hole = (x, y) => inRounded(x, y, 9, 13.5, 23, 22, 0.8);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let bg = 0;
      let fg = 0;
      for (let sy = 0; sy < 4; sy++) {
        for (let sx = 0; sx < 4; sx++) {
          const x = px + (sx + 0.5) / 4;
          const y = py + (sy + 0.5) / 4;
          if (!inRounded(x, y, 1, 1, 31, 31, 7)) continue;
          bg++;
          if (folder(x, y) && !hole(x, y)) fg++;
        }
      }
      const a = bg / 16;
      const f = bg ? fg / bg : 0;
      const i = (py * size + px) * 4;
      out[i] = Math.round(0x1f + (255 - 0x1f) * f);
      out[i + 1] = Math.round(0x5f + (255 - 0x5f) * f);
      out[i + 2] = Math.round(0xbf + (255 - 0xbf) * f);
      out[i + 3] = Math.round(255 * a);
    }
  }
  return out;
}

// Each theme's page background, the --bg of the shared theme tokens as
// "#rrggbb": the window paints it until the page draws.
function pageBackgrounds(distDir, files) {
  const rel = files.find((f) => /^assets\/tokens-[^/]+\.css$/.test(f));
  const css = readFileSync(join(distDir, rel), 'utf8');
  const bg = (selector, name) => {
    const block = new RegExp(`(?:^|\\})${selector}\\{([^}]*)\\}`).exec(css);
    const m = block && /(?:^|;)--bg:\s*#([0-9a-f]{6}|[0-9a-f]{3})\s*(?:;|$)/i.exec(block[1]);
    if (!m) fail(`${rel}: no --bg colour of the ${name} theme`);
    const hex = m[1].toLowerCase();
    return '#' + (hex.length === 3 ? [...hex].map((c) => c + c).join('') : hex);
  };
  return { dark: bg(':root', 'dark'), light: bg(':root\\.light', 'light') };
}

// The version text of the generated version header.
function readVersion(path) {
  if (!path) fail('--version-header is required');
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (e) {
    fail(`cannot read ${path}: ${e.message}`);
  }
  const m = /\bkVersion\s*=\s*"([^"]*)"/.exec(text);
  if (!m) fail(`${path} defines no kVersion`);
  return m[1];
}

// ---- main ---------------------------------------------------------------

const args = parseArgs(process.argv.slice(2));
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const configPath = resolve(args.config ?? join(root, 'frontend/context/app-context.json'));
let config;
try {
  config = JSON.parse(readFileSync(configPath, 'utf8'));
} catch (e) {
  fail(`cannot read ${configPath}: ${e.message}`);
}
const id = config.identity ?? {};
for (const k of ['productName', 'mainBinaryName', 'identifier', 'description', 'authors', 'shortName']) {
  if (typeof id[k] !== 'string') fail(`identity: ${k} must be a text`);
}
if ('version' in id) fail('identity: the version is the top-level CMake project\'s; remove it here');
const version = readVersion(args['version-header']);
if (!SEMVER.test(version)) fail(`the version ${JSON.stringify(version)} is not a semantic version`);
if (!/^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/.test(id.identifier)) fail(`identity: bad identifier ${id.identifier}`);

const build = config.build ?? {};
const devUrl = checkUrl('the development address', build.devUrl, ['http:']);
if (!['127.0.0.1', 'localhost', '[::1]'].includes(devUrl.hostname) || !devUrl.port) {
  fail('the development address must name a loopback host and a port');
}
if (typeof build.frontendDist !== 'string') fail('build: frontendDist must be a text');
const distDir = resolve(args.dist ?? join(dirname(configPath), build.frontendDist));

const windowCode = windowLines(config.window);
const labels = [config.window.label];

const endpoint = args.endpoint ?? DEFAULT_ENDPOINT;
// Plain HTTP only for a feed on this machine; a real server must use HTTPS.
const endpointUrl = checkUrl('the update endpoint', endpoint, ['https:', 'http:']);
if (endpointUrl.protocol === 'http:' && !['127.0.0.1', 'localhost', '[::1]'].includes(endpointUrl.hostname)) {
  fail('the update endpoint must use https: unless it is on the loopback address');
}
const pubkey = args.pubkey ?? '';
checkPubkey(pubkey);

const schemes = config.plugins?.['deep-link']?.desktop?.schemes ?? [];
if (!Array.isArray(schemes) || !schemes.every((s) => typeof s === 'string' && /^[a-z][a-z0-9+.-]*$/.test(s))) {
  fail('deep-link: schemes must be a list of URL scheme names');
}

const perms = config.permissions ?? {};
const granted = perms.windows ?? [];
for (const w of granted) if (!labels.includes(w)) fail(`permissions: no window labelled ${JSON.stringify(w)}`);
const operations = [];
const seen = new Set();
for (const [family, ops] of Object.entries(perms.operations ?? {})) {
  if (!Array.isArray(ops) || ops.length === 0) fail(`permissions: family ${family} lists no operation`);
  for (const op of ops) {
    if (typeof op !== 'string' || !/^[a-z]+:[a-z-]+$/.test(op)) fail(`permissions: bad operation ${op}`);
    if (seen.has(op)) fail(`permissions: ${op} listed twice`);
    seen.add(op);
    operations.push([family, op]);
  }
}
if (operations.length !== 100) fail(`permissions: expected 100 operations, found ${operations.length}`);

let files;
try {
  files = checkDist(distDir);
} catch (e) {
  fail(e.message);
}

const backgrounds = pageBackgrounds(distDir, files);

// ---- output -------------------------------------------------------------

const assetArrays = [];
const assetRows = [];
const hashes = [];
files.forEach((rel, i) => {
  const raw = readFileSync(join(distDir, rel));
  const packed = brotliCompressSync(raw, {
    params: {
      [zc.BROTLI_PARAM_QUALITY]: zc.BROTLI_MAX_QUALITY,
      [zc.BROTLI_PARAM_MODE]: zc.BROTLI_MODE_TEXT,
      [zc.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  });
  assetArrays.push(`// ${rel}: ${raw.length} bytes, ${packed.length} compressed\nconst std::uint8_t asset_${i}[] = {\n${bytes(packed)}\n};`);
  assetRows.push(`    {${cstr('/' + rel)}, ${cstr(contentType(rel))}, {asset_${i}, sizeof asset_${i}}, ${raw.length}},`);
  if (contentType(rel) === 'text/javascript') {
    hashes.push(`'sha256-${createHash('sha256').update(raw).digest('base64')}'`);
  }
});

const icon = makeIcon();
const q = (list) => list.map((s) => `    ${cstr(s)},`).join('\n');

const text = `// Generated by tools/gen_context.mjs from the context configuration and the
// front-end build. Do not edit.
#include <cstdint>
#include <string_view>

#include "shell/context.h"

namespace tw::context::detail {
namespace {

${assetArrays.join('\n\n')}

const Asset assets[] = {
${assetRows.join('\n')}
};

const std::string_view script_hashes[] = {
${q(hashes)}
};

const std::string_view granted[] = {
${q(granted)}
};

const Permission permissions[] = {
${operations.map(([f, op]) => `    {${cstr(f)}, ${cstr(op)}, granted},`).join('\n')}
};

const std::string_view endpoints[] = {
${q([endpoint])}
};

const std::string_view schemes[] = {
${q(schemes.length ? schemes : [''])}
};

const std::uint8_t icon_rgba[] = {
${bytes(icon)}
};

AppContext make() {
  AppContext c;
  c.identity.product_name = ${cstr(id.productName)};
  c.identity.main_binary_name = ${cstr(id.mainBinaryName)};
  c.identity.version = ${cstr(version)};
  c.identity.identifier = ${cstr(id.identifier)};
  c.identity.description = ${cstr(id.description)};
  c.identity.authors = ${cstr(id.authors)};
  c.identity.short_name = ${cstr(id.shortName)};
  c.build_settings.dev_url = ${cstr(build.devUrl)};
  c.build_settings.frontend_dist = ${cstr(build.frontendDist)};
${windowCode.join('\n')}
  c.updater.endpoints = endpoints;
  c.updater.pubkey = ${cstr(pubkey)};
  c.deep_link.desktop_schemes = std::span<const std::string_view>(schemes, ${schemes.length});
  c.permissions = permissions;
  c.assets = assets;
  c.script_hashes = script_hashes;
  c.default_icon = {32, 32, icon_rgba};
  c.backgrounds = {${cstr(backgrounds.dark)}, ${cstr(backgrounds.light)}};
  return c;
}

}  // namespace

const AppContext& compiled() {
  static const AppContext c = make();
  return c;
}

}  // namespace tw::context::detail
`;

const outPath = resolve(args.out ?? fail('--out is required'));
let old = null;
try {
  old = readFileSync(outPath, 'utf8');
} catch {
  // first run
}
if (old !== text) {
  mkdirSync(dirname(outPath), { recursive: true });
  writeFileSync(`${outPath}.tmp`, text);
  renameSync(`${outPath}.tmp`, outPath);
}
console.log(`gen_context: ${files.length} assets, ${operations.length} permissions, update key ${pubkey ? 'set' : 'not set'}`);
