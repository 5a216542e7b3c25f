// Type-checks the page (its sources, not its tests) against one command
// manifest: the record types are generated from that manifest in memory, in
// place of the build's api/records.gen.ts, and every other file is read as it
// is. A manifest whose records or replies the page does not fit gives errors.
import ts from 'typescript';
// @ts-expect-error: a build script, without type declarations
import { generate } from '../../scripts/gen-records.mjs';

export interface ManifestField {
  key: string;
  required: boolean;
  type: unknown;
  alias?: string;
}

export interface Manifest {
  commands: Array<{ name: string; args: ManifestField[]; reply: unknown }>;
  records: Record<string, ManifestField[]>;
}

const frontend = decodeURIComponent(new URL('../../', import.meta.url).pathname);
const generated = `${frontend}src/api/records.gen.ts`;
const isTest = (file: string) => /\.test\.tsx?$/.test(file) || file.startsWith(`${frontend}src/test/`);

// Every file but the generated one parsed once, for all the checks of a run.
const parsedFiles = new Map<string, ts.SourceFile | undefined>();

/** The page's type errors, one line each, with the record types of `manifest`. */
export function pageTypeErrors(manifest: Manifest): string[] {
  const config = ts.readConfigFile(`${frontend}tsconfig.json`, ts.sys.readFile);
  const parsed = ts.parseJsonConfigFileContent(config.config, ts.sys, frontend);
  const roots = [...new Set([...parsed.fileNames.filter((f) => !isTest(f)), generated])];
  const text = generate(manifest) as string;
  const host = ts.createCompilerHost(parsed.options, true);
  const { getSourceFile, fileExists, readFile } = host;
  host.fileExists = (name) => name === generated || fileExists(name);
  host.readFile = (name) => (name === generated ? text : readFile(name));
  host.getSourceFile = (name, language, ...rest) => {
    if (name === generated) return ts.createSourceFile(name, text, language, true);
    if (!parsedFiles.has(name)) parsedFiles.set(name, getSourceFile(name, language, ...rest));
    return parsedFiles.get(name);
  };
  const program = ts.createProgram({ rootNames: roots, options: parsed.options, host });
  return ts.getPreEmitDiagnostics(program).map((d) => {
    const message = ts.flattenDiagnosticMessageText(d.messageText, '\n');
    if (!d.file || d.start === undefined) return message;
    const { line } = d.file.getLineAndCharacterOfPosition(d.start);
    return `${d.file.fileName.slice(frontend.length)}:${line + 1}: ${message}`;
  });
}
