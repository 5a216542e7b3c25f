// @vitest-environment node
// The contract between the page and the native side: every command the api/
// modules send is a row of the command table, with exactly the argument keys
// the row reads, and the whole page type-checks against the records and
// replies the table describes, at every depth. The table comes from the build
// (commands.json, written by tools/command_manifest); the calls are read from
// the api/ sources, so a new call is checked as soon as it is written.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { pageTypeErrors, type Manifest, type ManifestField } from '../test/pageTypes';
import { readText, repoPath } from '../test/repoFile';

interface Site {
  where: string;
  cmd: string;
  keys: string[];
}

interface Scan {
  sites: Site[];
  problems: string[];
}

const isBridge = (spec: string) => /(^|\/)bridge\/bridge$/.test(spec) || spec === '../bridge';

/** Every call of the bridge's invoke in one source, with its command and argument keys. */
export function scanSource(file: string, text: string): Scan {
  const kind = file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const sf = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
  const where = (node: ts.Node) => `${file}:${sf.getLineAndCharacterOfPosition(node.getStart(sf)).line + 1}`;
  const sites: Site[] = [];
  const problems: string[] = [];
  const names = new Set<string>();

  for (const st of sf.statements) {
    const from = (ts.isImportDeclaration(st) || ts.isExportDeclaration(st)) && st.moduleSpecifier;
    if (!from || !ts.isStringLiteral(from) || !isBridge(from.text)) continue;
    if (ts.isExportDeclaration(st)) {
      const named = st.exportClause && ts.isNamedExports(st.exportClause) ? st.exportClause.elements : [];
      if (!st.exportClause || named.some((e) => (e.propertyName ?? e.name).text === 'invoke')) {
        problems.push(`${where(st)}: invoke is passed on; call it here so the command can be checked`);
      }
      continue;
    }
    const bindings = st.importClause?.namedBindings;
    if (bindings && ts.isNamespaceImport(bindings)) {
      problems.push(`${where(st)}: import invoke from the bridge by name`);
    } else if (bindings) {
      for (const e of bindings.elements) if ((e.propertyName ?? e.name).text === 'invoke') names.add(e.name.text);
    }
  }

  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && names.has(node.expression.text)) {
      const [cmd, args] = node.arguments;
      if (!cmd || !ts.isStringLiteralLike(cmd)) {
        problems.push(`${where(node)}: the command must be named by a literal text`);
      } else if (args === undefined) {
        sites.push({ where: where(node), cmd: cmd.text, keys: [] });
      } else if (!ts.isObjectLiteralExpression(args)) {
        problems.push(`${where(node)}: ${cmd.text} must send its arguments as an object literal`);
      } else {
        const keys: string[] = [];
        for (const p of args.properties) {
          if (ts.isShorthandPropertyAssignment(p)) keys.push(p.name.text);
          else if (ts.isPropertyAssignment(p) && (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name))) {
            keys.push(p.name.text);
          } else problems.push(`${where(p)}: ${cmd.text} must name each argument key plainly`);
        }
        sites.push({ where: where(node), cmd: cmd.text, keys });
      }
      node.arguments.forEach(visit);
      return;
    }
    if (ts.isIdentifier(node) && names.has(node.text) && !ts.isImportSpecifier(node.parent)) {
      problems.push(`${where(node)}: invoke is used as a value; call it directly so the command can be checked`);
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return { sites, problems };
}

type Row = Manifest['commands'][number];

type ProcessEnv = { process?: { env?: Record<string, string | undefined> } };

async function loadManifest(): Promise<Manifest> {
  const fromEnv = (globalThis as ProcessEnv).process?.env?.TW_COMMAND_MANIFEST;
  const path = fromEnv || repoPath('build/commands.json');
  let text: string;
  try {
    text = await readText(path);
  } catch {
    throw new Error(`no command manifest at ${path}: build first (cmake --build build), or set TW_COMMAND_MANIFEST`);
  }
  return JSON.parse(text) as Manifest;
}

async function loadTable(): Promise<Map<string, Row>> {
  return new Map((await loadManifest()).commands.map((r) => [r.name, r]));
}

const sources = import.meta.glob<string>(['/src/api/**/*.{ts,tsx}', '!/src/api/**/*.test.{ts,tsx}'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

const scans = Object.entries(sources).map(([file, text]) => scanSource(file.replace(/^\/src\//, ''), text));
const sites = scans.flatMap((s) => s.sites);

const listed = (keys: Iterable<string>) => `{${[...keys].sort().join(', ')}}`;

describe('the api modules and the command table', () => {
  it('every call can be checked', () => {
    expect(scans.flatMap((s) => s.problems)).toEqual([]);
    // The scan reads the real modules: commands of both pages are among them.
    expect(sites.map((s) => s.cmd)).toEqual(expect.arrayContaining(['state_get_cmd', 'tray_menu_items']));
  });

  it('every command sent is a row with exactly the keys sent', async () => {
    const table = await loadTable();
    const problems: string[] = [];
    for (const s of sites) {
      const row = table.get(s.cmd);
      if (!row) {
        problems.push(`${s.where}: ${s.cmd} is not in the command table`);
        continue;
      }
      const want = listed(row.args.map((a) => a.key));
      const sent = listed(s.keys);
      if (sent !== want) problems.push(`${s.where}: ${s.cmd} sends ${sent}, the table reads ${want}`);
    }
    expect(problems).toEqual([]);
  });
});

// Changes of the native side the page must notice, one a kind: a nested
// argument field renamed, a nested reply field renamed, a nested field's type
// changed, and a reply's own type changed. Each is named in the errors it gives.
type Change = [what: string, change: (m: Manifest) => void, error: RegExp];
const field = (m: Manifest, record: string, key: string): ManifestField => {
  const f = m.records[record]?.find((x) => x.key === key);
  if (!f) throw new Error(`the manifest has no ${record}.${key}`);
  return f;
};
const CHANGES: Change[] = [
  [
    'an argument record renames a field',
    (m) => void (field(m, 'FsTransferArgs', 'destDir').key = 'destination'),
    /'destDir' does not exist in type/,
  ],
  [
    'a reply record renames a field',
    (m) => void (field(m, 'Entry', 'isDir').key = 'isFolder'),
    /Property 'isDir' does not exist on type 'Entry'/,
  ],
  [
    'a nested argument field changes type',
    (m) => void (field(m, 'ReplaceRule', 'regex').type = 'string'),
    /Type 'boolean' is not assignable to type 'string'/,
  ],
  [
    'a reply changes type',
    (m) => void (m.commands.find((c) => c.name === 'update_version')!.reply = 'integer'),
    /Type 'Promise<number>' is not assignable to type 'Promise<string>'/,
  ],
];

describe('the page and the records of the command table', () => {
  // Each check type-checks the whole page: generous deadlines on a busy machine.
  it('the page type-checks against the table as built', { timeout: 300_000 }, async () => {
    expect(pageTypeErrors(await loadManifest())).toEqual([]);
  });

  it('a changed nested field or reply fails the check', { timeout: 300_000 }, async () => {
    const changed = structuredClone(await loadManifest());
    for (const [, change] of CHANGES) change(changed);
    const errors = pageTypeErrors(changed);
    const missed = CHANGES.filter(([, , error]) => !errors.some((e) => error.test(e))).map(([what]) => what);
    expect(missed, errors.join('\n')).toEqual([]);
  });
});

describe('the scan', () => {
  const scan = (text: string) => scanSource('api/x.ts', text);
  const head = "import { invoke } from '../bridge/bridge';\n";

  it('reads the command and the keys of each call', () => {
    const r = scan(
      head +
        "export const a = (path: string) => invoke('one_cmd', { path, 'sortBy': 1, showHidden: true });\n" +
        "export const b = () => invoke('two_cmd');\n",
    );
    expect(r.problems).toEqual([]);
    expect(r.sites).toEqual([
      { where: 'api/x.ts:2', cmd: 'one_cmd', keys: ['path', 'sortBy', 'showHidden'] },
      { where: 'api/x.ts:3', cmd: 'two_cmd', keys: [] },
    ]);
  });

  it('follows a renamed import', () => {
    const r = scan("import { invoke as call } from '../bridge/bridge';\ncall('x_cmd', {});\ninvoke('y_cmd');\n");
    expect(r.sites.map((s) => s.cmd)).toEqual(['x_cmd']);
  });

  it.each([
    ['a command in a variable', "const c = 'x'; invoke(c, {});", 'the command must be named by a literal text'],
    ['arguments in a variable', "const a = {}; invoke('x_cmd', a);", 'x_cmd must send its arguments as an object literal'],
    ['spread arguments', "const a = {}; invoke('x_cmd', { ...a });", 'x_cmd must name each argument key plainly'],
    ['a computed key', "const k = 'p'; invoke('x_cmd', { [k]: 1 });", 'x_cmd must name each argument key plainly'],
    ['invoke as a value', 'const f = invoke; f();', 'invoke is used as a value'],
  ])('refuses %s', (_what, body, problem) => {
    const r = scan(head + body);
    expect(r.problems).toHaveLength(1);
    expect(r.problems[0]).toContain(problem);
  });

  it.each([
    ['a namespace import', "import * as b from '../bridge/bridge';", 'import invoke from the bridge by name'],
    ['a re-export', "export { invoke } from '../bridge/bridge';", 'invoke is passed on'],
  ])('refuses %s', (_what, text, problem) => {
    const r = scan(text);
    expect(r.problems).toHaveLength(1);
    expect(r.problems[0]).toContain(problem);
  });
});
