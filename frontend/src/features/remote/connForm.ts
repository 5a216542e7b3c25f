// The connection form's values, the kinds it offers, and the record and test
// arguments it is turned into. Pure, so the rules are tested on their own.
import type { ConnForm, RemoteConn } from '../../api/remote';

export interface FormValues {
  name: string;
  kind: string;
  host: string;
  port: string;
  username: string;
  auth: string;
  keyPath: string;
  password: string;
  remember: boolean;
  clearPassword: boolean;
}

export interface AuthChoice {
  value: string;
  label: string;
}

const PASSWORD: AuthChoice = { value: 'password', label: '密码' };
const KEY: AuthChoice = { value: 'key', label: '私钥' };

/** The kinds a new connection can have, with their labels (the same in both languages). */
export const KINDS: ReadonlyArray<{ kind: string; label: string }> = [
  { kind: 'sftp', label: 'SFTP (SSH 文件传输)' },
  { kind: 'ftp', label: 'FTP（标准文件传输）' },
  { kind: 'webdav', label: 'WebDAV（HTTP 文件访问）' },
];

export const DEFAULT_PORTS: Readonly<Record<string, string>> = { sftp: '22', ftp: '21', webdav: '443' };

const AUTH_CHOICES: Readonly<Record<string, readonly AuthChoice[]>> = {
  sftp: [PASSWORD, KEY],
  ftp: [PASSWORD],
  webdav: [PASSWORD],
};

/** The authentication choices of a kind; a kind we do not know gets those of SFTP. */
export function authChoices(kind: string): readonly AuthChoice[] {
  return Object.hasOwn(AUTH_CHOICES, kind) ? AUTH_CHOICES[kind] : AUTH_CHOICES.sftp;
}

/** A kind's label, or the kind itself when it has none. */
export function kindLabel(kind: string): string {
  return KINDS.find((k) => k.kind === kind)?.label ?? kind;
}

export const NEW_FORM: FormValues = {
  name: '',
  kind: 'sftp',
  host: '',
  port: '22',
  username: '',
  auth: 'password',
  keyPath: '',
  password: '',
  remember: true,
  clearPassword: false,
};

/** The form over a saved record; the password field always starts empty. */
export function formOf(conn: RemoteConn): FormValues {
  return {
    ...NEW_FORM,
    name: conn.name,
    kind: conn.kind || 'sftp',
    host: conn.host,
    port: String(conn.port),
    username: conn.username,
    auth: conn.auth || 'password',
    keyPath: conn.keyPath,
  };
}

/** Another kind: its default port, its first authentication; a key path only SFTP keeps. */
export function withKind(form: FormValues, kind: string): FormValues {
  return {
    ...form,
    kind,
    port: Object.hasOwn(DEFAULT_PORTS, kind) ? DEFAULT_PORTS[kind] : form.port,
    auth: authChoices(kind)[0].value,
    keyPath: kind === 'sftp' ? form.keyPath : '',
  };
}

/** Whether the form asks for the key path. */
export const wantsKeyPath = (form: FormValues) => form.kind === 'sftp' && form.auth === 'key';

/** The port text as a number, or `fallback` when it is empty or no number. */
function portNumber(text: string, fallback: number): number {
  if (text.trim() === '') return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : fallback;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** A record from the shell's list, whatever it holds; missing fields take the store's defaults. */
export function asConn(v: unknown): RemoteConn {
  const o = (typeof v === 'object' && v !== null ? v : {}) as Record<string, unknown>;
  return {
    id: text(o.id),
    name: text(o.name),
    kind: typeof o.kind === 'string' ? o.kind : 'sftp',
    host: text(o.host),
    port: typeof o.port === 'number' ? o.port : 22,
    username: text(o.username),
    auth: typeof o.auth === 'string' ? o.auth : 'password',
    keyPath: text(o.keyPath),
    knownHostKey: text(o.knownHostKey),
  };
}

/**
 * The record a save sends. An existing connection keeps the host key its
 * saved copy has, so that a save never drops a key a test recorded.
 */
export function recordOf(form: FormValues, editId: string | null, conns: readonly RemoteConn[]): RemoteConn {
  const saved = editId === null ? undefined : conns.find((c) => c.id === editId);
  return {
    id: editId ?? '',
    name: form.name.trim(),
    kind: form.kind,
    host: form.host.trim(),
    port: portNumber(form.port, 0),
    username: form.username.trim(),
    auth: form.auth,
    keyPath: form.keyPath.trim(),
    knownHostKey: saved?.knownHostKey ?? '',
  };
}

/** The settings an unsaved connection is tested with. */
export function testFormOf(form: FormValues): ConnForm {
  return {
    kind: form.kind,
    host: form.host.trim(),
    port: portNumber(form.port, 22),
    username: form.username.trim(),
    auth: form.auth,
    keyPath: form.keyPath.trim(),
  };
}

/** Connection names compare with the ASCII letters folded, other characters as they are. */
export function sameName(a: string, b: string): boolean {
  const fold = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
  return a.length === b.length && fold(a) === fold(b);
}

/** The shell's list with the host key a test recorded set on the tested connection. */
export function withHostKey(conns: readonly RemoteConn[], name: string, fingerprint: string): RemoteConn[] {
  const at = conns.findIndex((c) => sameName(asConn(c).name, name));
  if (at < 0) return [...conns];
  return conns.map((c, i) => (i === at ? { ...c, knownHostKey: fingerprint } : c));
}
