import { act, useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { RemoteConn } from '../../api/remote';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill, pressEscape } from '../../test/dialog';
import { installFakeTransport, type FakeTransport } from '../../test/fakeTransport';
import { choose, toggle, typeInto } from '../../test/input';
import { pendingReplies, type Pending } from '../../test/pending';
import { render, settle, type Rendered } from '../../test/render';
import { RemoteConnectionsDialog } from '.';

beforeAll(installDialogPolyfill);

const conn = (over: Partial<RemoteConn>): RemoteConn => ({
  id: 'c1',
  name: 'box',
  kind: 'sftp',
  host: '127.0.0.1',
  port: 2222,
  username: 'me',
  auth: 'password',
  keyPath: '',
  knownHostKey: '',
  ...over,
});
const BOX = conn({});
const FTP = conn({ id: 'c2', name: 'files', kind: 'ftp', port: 21, username: 'anon' });
const FP = 'SHA256:' + 'A'.repeat(43);

const HELD = [
  'remote_conn_add_cmd',
  'remote_conn_update_cmd',
  'remote_conn_remove_cmd',
  'remote_password_set_cmd',
  'remote_password_delete_cmd',
  'remote_conn_test_cmd',
  'remote_conn_test_form_cmd',
];

let fake: FakeTransport;
let pending: Pending;
let view: Rendered;
let onClose: Mock<(...args: unknown[]) => void>;
let changed: RemoteConn[][];

/** The dialog over a list the way the shell keeps it: replaced by onChanged. */
function Shell({ initial }: { initial: RemoteConn[] }) {
  const [conns, setConns] = useState(initial);
  return (
    <div className="app">
      <RemoteConnectionsDialog
        conns={conns}
        onChanged={(next) => {
          changed.push(next);
          setConns(next);
        }}
        onClose={onClose}
      />
    </div>
  );
}

function open(conns: RemoteConn[] = [BOX, FTP]) {
  view = render(<Shell initial={conns} />);
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const text = (sel: string) => q(sel)?.textContent ?? null;
const button = (label: string, scope = 'dialog') =>
  all(`${scope} button`).find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const click = (label: string, scope?: string) => {
  const b = button(label, scope);
  if (!b) throw new Error(`no button "${label}"`);
  act(() => b.click());
};
const note = () => all('.rm > .dlg-note:not(.rm-note-room)').map((n) => n.textContent);
const title = () => text('.dlg-title');
/** The form's fields by caption, in order. */
const captions = () => all('.rm-field > .rm-label').map((l) => l.firstChild?.textContent);
const field = (caption: string) => {
  const f = all('.rm-field').find((x) => x.querySelector('.rm-label')!.firstChild?.textContent === caption);
  if (!f) throw new Error(`no field "${caption}"`);
  return f.querySelector<HTMLInputElement>('input, select')!;
};
const checkBox = (label: string) =>
  all('.rm-check')
    .find((l) => l.textContent === label)!
    .querySelector('input')!;
const seg = () => all('.seg .seg-btn').map((b) => [b.textContent, b.classList.contains('on')]);
const row = (name: string) => all('.rm-row').find((r) => r.querySelector('.rm-row-name')!.textContent === name)!;

function fill(values: Record<string, string>) {
  for (const [caption, value] of Object.entries(values)) typeInto(field(caption), value);
}

beforeEach(() => {
  setLang('en');
  onClose = vi.fn();
  changed = [];
  pending = pendingReplies(HELD);
  fake = installFakeTransport(pending.answer);
});

afterEach(() => {
  view?.unmount();
  fake.uninstall();
});

describe('the list', () => {
  it('shows each connection with its login and place, and opens on the list', () => {
    open();
    expect(title()).toBe('Remote connections');
    expect(all('.rm-row').map((r) => [r.querySelector('.rm-row-name')!.textContent, r.querySelector('.rm-row-meta')!.textContent])).toEqual(
      [
        ['box', 'me@127.0.0.1:2222'],
        ['files', 'anon@127.0.0.1:21'],
      ],
    );
    expect([...row('box').querySelectorAll('button')].map((b) => [b.textContent, b.className])).toEqual([
      ['Edit connection', 'btn'],
      ['Delete', 'btn btn-danger'],
    ]);
    expect(button('Add connection')!.className).toBe('btn btn-primary');
    expect(note()).toEqual([]);
  });

  it('an empty list says how to begin; Close and Escape end the dialog', async () => {
    open([]);
    expect(note()).toEqual(['No connections yet — add an SFTP server']);
    click('Close');
    expect(onClose).toHaveBeenCalledTimes(1);
    click('Add connection');
    pressEscape(field('Host'));
    await settle();
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('the Chinese texts', () => {
    setLang('zh');
    open([]);
    expect(title()).toBe('远程连接');
    expect(note()).toEqual(['暂无连接，点「新增」添加 SFTP 服务器']);
    click('新增连接');
    expect(captions()).toEqual(['协议', '连接名称', '主机', '端口', '用户名', '认证方式', '密码']);
    expect(text('.rm-hint')).toBe('同时用于地址 sftp://名称/，不含空格与 /');
    expect(seg()).toEqual([
      ['密码', true],
      ['私钥', false],
    ]);
  });
});

describe('the form', () => {
  it('a new connection starts as SFTP on port 22 with a password to remember', () => {
    open([]);
    click('Add connection');
    expect(title()).toBe('Add connection');
    expect(captions()).toEqual(['协议', 'Name', 'Host', 'Port', 'Username', 'Authentication', 'Password']);
    const kind = field('协议') as unknown as HTMLSelectElement;
    expect(kind.tagName).toBe('SELECT');
    expect([...kind.options].map((o) => [o.value, o.textContent])).toEqual([
      ['sftp', 'SFTP (SSH 文件传输)'],
      ['ftp', 'FTP（标准文件传输）'],
      ['webdav', 'WebDAV（HTTP 文件访问）'],
    ]);
    expect(kind.value).toBe('sftp');
    expect(field('Port').value).toBe('22');
    expect([field('Port').type, field('Port').min, field('Port').max]).toEqual(['number', '1', '65535']);
    expect(field('Password').type).toBe('password');
    expect(seg()).toEqual([
      ['密码', true],
      ['私钥', false],
    ]);
    expect(all('.rm-check').map((l) => [l.textContent, l.querySelector('input')!.checked])).toEqual([
      ['Remember password (Windows Credential Manager)', true],
    ]);
    for (const el of all('input.rm-input')) {
      expect([el.getAttribute('autocomplete'), el.getAttribute('spellcheck')]).toEqual([
        el.getAttribute('type') === 'password' ? 'new-password' : 'off',
        'false',
      ]);
    }
    expect(all('.dlg-actions button').map((b) => b.textContent)).toEqual(['Test connection', 'Cancel', 'Save']);
  });

  it('key login asks for the key path; another kind sets its port and login and drops the key path', () => {
    open([]);
    click('Add connection');
    click('私钥');
    expect(captions()).toContain('Key path');
    fill({ 'Key path': '/home/me/.ssh/id', Port: '2200' });
    choose(field('协议') as unknown as HTMLSelectElement, 'ftp');
    expect([field('Port').value, seg(), captions().includes('Key path')]).toEqual(['21', [['密码', true]], false]);
    choose(field('协议') as unknown as HTMLSelectElement, 'webdav');
    expect(field('Port').value).toBe('443');
    choose(field('协议') as unknown as HTMLSelectElement, 'sftp');
    click('私钥');
    expect([field('Port').value, field('Key path').value]).toEqual(['22', '']);
  });

  it('an existing connection shows its values, its kind read-only, and never a password', () => {
    open([
      BOX,
      conn({ id: 'c3', name: 'odd', kind: 'gopher', auth: 'key', keyPath: '/k' }),
      conn({ id: 'c4', name: 'blank', kind: '', auth: '' }),
    ]);
    act(() => row('box').querySelector('button')!.click());
    expect(title()).toBe('Edit connection');
    const kind = field('协议');
    expect([kind.tagName, kind.readOnly, kind.value]).toEqual(['INPUT', true, 'SFTP (SSH 文件传输)']);
    expect([field('Name').value, field('Host').value, field('Port').value, field('Username').value]).toEqual([
      'box',
      '127.0.0.1',
      '2222',
      'me',
    ]);
    expect(captions().at(-1)).toBe('Password (leave empty to keep)');
    expect(field('Password (leave empty to keep)').value).toBe('');
    expect(all('.rm-check').map((l) => [l.textContent, l.querySelector('input')!.checked])).toEqual([
      ['Remember password (Windows Credential Manager)', true],
      ['Clear saved password', false],
    ]);
    click('Cancel');
    expect(title()).toBe('Remote connections');
    // A kind without a label shows itself and offers the SFTP logins; only SFTP asks for a key path.
    act(() => row('odd').querySelector('button')!.click());
    expect([field('协议').value, seg(), captions().includes('Key path')]).toEqual([
      'gopher',
      [
        ['密码', false],
        ['私钥', true],
      ],
      false,
    ]);
    click('Cancel');
    act(() => row('blank').querySelector('button')!.click());
    expect([field('协议').value, seg()]).toEqual([
      'SFTP (SSH 文件传输)',
      [
        ['密码', true],
        ['私钥', false],
      ],
    ]);
  });
});

describe('saving', () => {
  it('a new connection: the trimmed record, then the password for the record of that name', async () => {
    open([BOX]);
    click('Add connection');
    fill({ Name: '  lab  ', Host: ' 10.0.0.9 ', Port: '2022', Username: ' ann ', Password: ' s3cret ' });
    click('Save');
    expect(button('Save')!.disabled).toBe(true);
    expect(fake.argsOf('remote_conn_add_cmd')).toEqual([
      {
        conn: {
          id: '',
          name: 'lab',
          kind: 'sftp',
          host: '10.0.0.9',
          port: 2022,
          username: 'ann',
          auth: 'password',
          keyPath: '',
          knownHostKey: '',
        },
      },
    ]);
    const saved = [BOX, conn({ id: 'c9', name: 'lab', host: '10.0.0.9', port: 2022, username: 'ann' })];
    pending.of('remote_conn_add_cmd')[0].resolve(saved);
    await settle();
    // The password as typed, blanks included.
    expect(fake.argsOf('remote_password_set_cmd')).toEqual([{ connId: 'c9', password: ' s3cret ' }]);
    expect(changed).toEqual([]);
    expect(title()).toBe('Add connection');
    pending.of('remote_password_set_cmd')[0].resolve(null);
    await settle();
    expect(changed).toEqual([saved]);
    expect([title(), note()]).toEqual(['Remote connections', ['Connection saved']]);
    expect(all('.rm-row-name').map((n) => n.textContent)).toEqual(['box', 'lab']);
    // The note goes with the next change of screen.
    click('Add connection');
    expect(note()).toEqual([]);
  });

  it.each([
    ['no password typed', {}, []],
    ['remember unchecked', { password: 'pw', forget: true }, []],
    ['no record of the name answered', { password: 'pw', answered: 'other' }, []],
  ])(
    'a new connection stores no password when %s',
    async (_case, how: { password?: string; forget?: boolean; answered?: string }, sets) => {
      open([]);
      click('Add connection');
      fill({ Name: 'lab', Host: 'h', Username: 'u', ...(how.password ? { Password: how.password } : {}) });
      if (how.forget) toggle(checkBox('Remember password (Windows Credential Manager)'));
      click('Save');
      pending.of('remote_conn_add_cmd')[0].resolve([conn({ id: 'c9', name: how.answered ?? 'lab' })]);
      await settle();
      expect(fake.argsOf('remote_password_set_cmd')).toEqual(sets);
      expect(note()).toEqual(['Connection saved']);
    },
  );

  it('an existing connection: its id, the key its copy holds, then the password set or deleted', async () => {
    const keyed = conn({ knownHostKey: FP });
    open([keyed]);
    act(() => row('box').querySelector('button')!.click());
    fill({ Port: '2223', 'Password (leave empty to keep)': 'new-pw' });
    click('Save');
    expect(fake.argsOf('remote_conn_update_cmd')).toEqual([{ id: 'c1', conn: { ...keyed, port: 2223 } }]);
    const after = [{ ...keyed, port: 2223 }];
    pending.of('remote_conn_update_cmd')[0].resolve(after);
    await settle();
    expect(fake.argsOf('remote_password_set_cmd')).toEqual([{ connId: 'c1', password: 'new-pw' }]);
    pending.of('remote_password_set_cmd')[0].resolve(null);
    await settle();
    expect(changed).toEqual([after]);
    expect(note()).toEqual(['Connection saved']);

    // Clearing wins over a typed password, which is then not sent at all.
    act(() => row('box').querySelector('button')!.click());
    fill({ 'Password (leave empty to keep)': 'ignored' });
    toggle(checkBox('Clear saved password'));
    click('Save');
    pending.of('remote_conn_update_cmd')[0].resolve(after);
    await settle();
    expect(fake.argsOf('remote_password_delete_cmd')).toEqual([{ connId: 'c1' }]);
    pending.of('remote_password_delete_cmd')[0].resolve(null);
    await settle();
    expect(fake.argsOf('remote_password_set_cmd')).toHaveLength(1);
    expect(note()).toEqual(['Connection saved']);

    // Nothing typed: only the record.
    act(() => row('box').querySelector('button')!.click());
    click('Save');
    pending.of('remote_conn_update_cmd')[0].resolve(after);
    await settle();
    expect(fake.calls.filter((c) => c.cmd.startsWith('remote_password'))).toHaveLength(2);
  });

  it.each([
    ['invalidName', 'name has reserved char: a b', 'Connection name is empty, too long, or has invalid characters'],
    ['duplicateName', 'duplicateName: conn name exists: Box', 'A connection with this name already exists'],
    ['invalidPort', 'port 0', 'Port must be 1-65535'],
    ['weird', 'disk on fire', 'Operation failed (disk on fire)'],
  ])('a refused record (%s) keeps the form and its input', async (code, message, shown) => {
    open([BOX]);
    click('Add connection');
    fill({ Name: 'a b', Host: 'h', Username: 'u', Password: 'pw' });
    click('Save');
    pending.of('remote_conn_add_cmd')[0].reject({ code, message });
    await settle();
    expect([title(), note(), field('Name').value, field('Password').value]).toEqual(['Add connection', [shown], 'a b', 'pw']);
    expect(fake.argsOf('remote_password_set_cmd')).toEqual([]);
    expect(changed).toEqual([]);
    expect(button('Save')!.disabled).toBe(false);
  });

  it('an empty or unreadable port is sent as 0; a shell refusal shows the generic text', async () => {
    open([]);
    click('Add connection');
    fill({ Name: 'lab', Host: 'h', Username: 'u', Port: '' });
    click('Save');
    expect((fake.argsOf('remote_conn_add_cmd')[0].conn as RemoteConn).port).toBe(0);
    pending.of('remote_conn_add_cmd')[0].reject('invalid value: integer `70000`, expected u16');
    await settle();
    expect(note()).toEqual(['Operation failed']);
  });

  it('a failed password call after the record keeps the form and the shell list', async () => {
    open([BOX]);
    act(() => row('box').querySelector('button')!.click());
    fill({ 'Password (leave empty to keep)': 'pw' });
    click('Save');
    pending.of('remote_conn_update_cmd')[0].resolve([BOX]);
    await settle();
    pending.of('remote_password_set_cmd')[0].reject({ code: 'io', message: 'io: keyring set: locked' });
    await settle();
    expect([title(), note()]).toEqual(['Edit connection', ['Operation failed']]);
    expect(changed).toEqual([]);
  });
});

describe('testing', () => {
  it('a new connection is tested with the form as typed, saving nothing', async () => {
    open([]);
    click('Add connection');
    fill({ Host: ' h.example ', Port: '', Username: ' u ', Password: 'pw' });
    click('Test connection');
    expect([button('Connecting…')?.disabled, note()]).toEqual([true, []]);
    expect(fake.argsOf('remote_conn_test_form_cmd')).toEqual([
      { kind: 'sftp', host: 'h.example', port: 22, username: 'u', auth: 'password', keyPath: '', password: 'pw' },
    ]);
    pending.of('remote_conn_test_form_cmd')[0].resolve(FP);
    await settle();
    expect(note()).toEqual([`Connected · Server fingerprint: ${FP}`]);
    expect(button('Test connection')!.disabled).toBe(false);
    expect(changed).toEqual([]);

    // Without a typed password the test sends none; an empty answer is just "Connected".
    typeInto(field('Password'), '');
    choose(field('协议') as unknown as HTMLSelectElement, 'webdav');
    click('Test connection');
    expect(fake.argsOf('remote_conn_test_form_cmd')[1]).toMatchObject({ kind: 'webdav', port: 443, password: null });
    pending.of('remote_conn_test_form_cmd')[0].resolve('');
    await settle();
    expect(note()).toEqual(['Connected']);
  });

  it('a saved connection is tested by the name in the form; the key it records is kept for the next save', async () => {
    open([BOX, FTP]);
    act(() => row('box').querySelector('button')!.click());
    fill({ Name: 'BOX', 'Password (leave empty to keep)': 'pw' });
    toggle(checkBox('Remember password (Windows Credential Manager)'));
    click('Test connection');
    expect(fake.argsOf('remote_conn_test_cmd')).toEqual([{ name: 'BOX', password: 'pw' }]);
    pending.of('remote_conn_test_cmd')[0].resolve(FP);
    await settle();
    expect(note()).toEqual([`Connected · Server fingerprint: ${FP}`]);
    expect(changed).toEqual([[{ ...BOX, knownHostKey: FP }, FTP]]);

    fill({ Name: 'box', Port: '2299' });
    click('Save');
    expect(fake.argsOf('remote_conn_update_cmd')).toEqual([{ id: 'c1', conn: { ...BOX, port: 2299, knownHostKey: FP } }]);
    pending.of('remote_conn_update_cmd')[0].resolve([{ ...BOX, port: 2299, knownHostKey: FP }, FTP]);
    await settle();
    // Remember was unchecked: the typed password served the test only.
    expect(fake.argsOf('remote_password_set_cmd')).toEqual([]);
  });

  it.each([
    ['auth', 'auth: bad password', 'Connection failed — Authentication failed — check username/password or key'],
    ['connNotFound', 'connNotFound: conn: renamed', 'Connection failed — Connection not found — it may have been deleted'],
    ['zzz', 'zzz: odd', 'Connection failed — Operation failed (zzz: odd)'],
  ])('a failed test (%s) says so with the reason', async (code, message, shown) => {
    open([BOX]);
    act(() => row('box').querySelector('button')!.click());
    fill({ Name: 'renamed' });
    click('Test connection');
    expect(fake.argsOf('remote_conn_test_cmd')).toEqual([{ name: 'renamed', password: null }]);
    pending.of('remote_conn_test_cmd')[0].reject({ code, message });
    await settle();
    expect(note()).toEqual([shown]);
    expect(changed).toEqual([]);
  });

  it('an answer that comes after its screen has gone is not shown there', async () => {
    open([BOX]);
    act(() => row('box').querySelector('button')!.click());
    click('Test connection');
    click('Cancel');
    pending.of('remote_conn_test_cmd')[0].resolve(FP);
    await settle();
    expect([title(), note()]).toEqual(['Remote connections', []]);
    // The key the store recorded still reaches the shell.
    expect(changed).toEqual([[{ ...BOX, knownHostKey: FP }]]);
  });
});

describe('deleting', () => {
  it('asks first; cancel keeps it; delete replaces the list', async () => {
    open([BOX, FTP]);
    act(() => row('files').querySelectorAll('button')[1].click());
    expect([title(), note()]).toEqual(['Remote connections', ['Delete connection files? Its saved password will also be removed.']]);
    expect(all('.dlg-actions button').map((b) => [b.textContent, b.className])).toEqual([
      ['Cancel', 'btn'],
      ['Delete', 'btn btn-danger'],
    ]);
    click('Cancel');
    expect(all('.rm-row')).toHaveLength(2);
    expect(fake.argsOf('remote_conn_remove_cmd')).toEqual([]);

    act(() => row('files').querySelectorAll('button')[1].click());
    click('Delete', '.dlg-actions');
    expect(fake.argsOf('remote_conn_remove_cmd')).toEqual([{ id: 'c2' }]);
    pending.of('remote_conn_remove_cmd')[0].resolve([BOX]);
    await settle();
    expect(changed).toEqual([[BOX]]);
    expect([all('.rm-row-name').map((n) => n.textContent), note()]).toEqual([['box'], []]);

    act(() => row('box').querySelectorAll('button')[1].click());
    click('Delete', '.dlg-actions');
    pending.of('remote_conn_remove_cmd')[0].resolve([]);
    await settle();
    expect(note()).toEqual(['No connections yet — add an SFTP server']);
  });

  it('a failed deletion goes back to the list with the reason', async () => {
    open([BOX]);
    act(() => row('box').querySelectorAll('button')[1].click());
    click('Delete', '.dlg-actions');
    pending.of('remote_conn_remove_cmd')[0].reject({ code: 'notFound', message: 'notFound: conn id: c1' });
    await settle();
    expect([title(), note(), all('.rm-row')]).toEqual([
      'Remote connections',
      ['Path not found — it may have been moved or deleted'],
      [row('box')],
    ]);
    expect(changed).toEqual([]);
  });
});
