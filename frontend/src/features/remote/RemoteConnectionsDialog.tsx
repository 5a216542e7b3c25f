// Manages the saved remote connections: the list, the form that adds or
// edits one (its password goes to the credential store, never back to the
// page), the confirmation of a deletion, and connection tests.
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { failureNote } from '../../api/dialogs';
import {
  remoteConnAdd,
  remoteConnRemove,
  remoteConnTest,
  remoteConnTestForm,
  remoteConnUpdate,
  remotePasswordDelete,
  remotePasswordSet,
  type RemoteConn,
} from '../../api/remote';
import { useLang } from '../../hooks/useLang';
import { translate } from '../../i18n/i18n';
import { ModalDialog } from '../../ui/ModalDialog';
import {
  KINDS,
  NEW_FORM,
  asConn,
  authChoices,
  formOf,
  kindLabel,
  recordOf,
  testFormOf,
  wantsKeyPath,
  withHostKey,
  withKind,
  type FormValues,
} from './connForm';

export interface RemoteConnectionsDialogProps {
  /** The saved connections, in stored order. */
  conns: RemoteConn[];
  /** Replaces the shell's list of saved connections. */
  onChanged: (conns: RemoteConn[]) => void;
  onClose: () => void;
}

type Screen = 'list' | 'edit' | 'delete';
type NoteTone = '' | 'ok' | 'err';
interface Note {
  text: string;
  tone: NoteTone;
}
const NO_NOTE: Note = { text: '', tone: '' };

const asList = (v: unknown): RemoteConn[] => (Array.isArray(v) ? v : []);

// The dialog's keys are its own; the panes behind it must not act on them.
const stopKeys = (e: KeyboardEvent) => e.stopPropagation();

// Text controls take what is typed as it is: no completion, no corrections.
const TEXT_INPUT = {
  className: 'rm-input',
  autoComplete: 'off',
  autoCorrect: 'off',
  autoCapitalize: 'off',
  spellCheck: false,
} as const;

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="rm-field">
      <span className="rm-label">
        {label}
        {hint && <span className="rm-hint">{hint}</span>}
      </span>
      {children}
    </label>
  );
}

export function RemoteConnectionsDialog({ conns, onChanged, onClose }: RemoteConnectionsDialogProps) {
  useLang();
  const list = useMemo(() => conns.map(asConn), [conns]);
  const latest = useRef({ conns, list });
  latest.current = { conns, list };

  const [screen, setScreen] = useState<Screen>('list');
  const [editId, setEditId] = useState<string | null>(null);
  const [doomed, setDoomed] = useState<RemoteConn | null>(null);
  const [form, setForm] = useState<FormValues>(NEW_FORM);
  // What the last action came to: a success and a failure read differently.
  const [note, setNoteState] = useState<Note>(NO_NOTE);
  const setNote = (text: string, tone: NoteTone = '') => setNoteState({ text, tone });
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  // Counts screen changes: an answer that arrives after the screen it was
  // asked on has gone shows nothing.
  const visit = useRef(0);
  const busy = useRef(false);

  const go = (next: Screen, keep = '', tone: NoteTone = '') => {
    visit.current++;
    setScreen(next);
    setNote(keep, tone);
  };
  const set = (patch: Partial<FormValues>) => setForm((f) => ({ ...f, ...patch }));

  const openForm = (conn: RemoteConn | null) => {
    setEditId(conn ? conn.id : null);
    setForm(conn ? formOf(conn) : NEW_FORM);
    go('edit');
  };

  const save = async () => {
    if (busy.current) return;
    busy.current = true;
    setSaving(true);
    setNote('');
    const mine = visit.current;
    const values = form;
    const record = recordOf(values, editId, latest.current.list);
    const rememberTyped = values.password !== '' && values.remember;
    try {
      let next: RemoteConn[];
      if (editId !== null) {
        next = asList(await remoteConnUpdate(editId, record));
        if (values.clearPassword) await remotePasswordDelete(editId);
        else if (rememberTyped) await remotePasswordSet(editId, values.password);
      } else {
        next = asList(await remoteConnAdd(record));
        const added = rememberTyped ? next.map(asConn).find((c) => c.name === record.name) : undefined;
        if (added) await remotePasswordSet(added.id, values.password);
      }
      onChanged(next);
      if (mine === visit.current) go('list', translate('remote.saved'), 'ok');
    } catch (e) {
      if (mine === visit.current) setNote(failureNote(e), 'err');
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  const test = async () => {
    if (testing) return;
    setTesting(true);
    setNote('');
    const mine = visit.current;
    const password = form.password !== '' ? form.password : null;
    try {
      let fingerprint: string;
      if (editId !== null) {
        // A saved connection is tested as saved, found by the name in the form.
        const name = form.name;
        fingerprint = String((await remoteConnTest(name, password)) ?? '');
        // The store has just recorded it; a later save must send it back.
        if (fingerprint !== '') onChanged(withHostKey(latest.current.conns, name, fingerprint));
      } else {
        fingerprint = String((await remoteConnTestForm(testFormOf(form), password)) ?? '');
      }
      const ok = translate('remote.testOk');
      if (mine === visit.current) setNote(fingerprint ? `${ok} · ${translate('remote.fingerprint')}: ${fingerprint}` : ok, 'ok');
    } catch (e) {
      if (mine === visit.current) setNote(`${translate('remote.testFail')} — ${failureNote(e)}`, 'err');
    } finally {
      setTesting(false);
    }
  };

  const remove = (conn: RemoteConn) => {
    if (busy.current) return;
    busy.current = true;
    remoteConnRemove(conn.id)
      .then(
        (next) => {
          onChanged(asList(next));
          go('list');
        },
        (e) => go('list', failureNote(e), 'err'),
      )
      .finally(() => {
        busy.current = false;
      });
  };

  const editing = editId !== null;
  const title = screen !== 'edit' ? 'remote.title' : editing ? 'remote.edit' : 'remote.add';

  let body: ReactNode;
  if (screen === 'list') {
    body = (
      <>
        {list.length === 0 && <div className="dlg-note">{translate('remote.empty')}</div>}
        <div className="rm-list">
          {list.map((c, i) => (
            <div className="rm-row" key={c.id || i}>
              <div className="rm-row-main">
                <div className="rm-row-name">{c.name}</div>
                <div className="rm-row-meta">{`${c.username}@${c.host}:${c.port}`}</div>
              </div>
              <button type="button" className="btn" onClick={() => openForm(c)}>
                {translate('remote.edit')}
              </button>
              <button
                type="button"
                className="btn btn-danger"
                onClick={() => {
                  setDoomed(c);
                  go('delete');
                }}
              >
                {translate('remote.confirmDelete')}
              </button>
            </div>
          ))}
        </div>
        <div className="dlg-actions">
          <button type="button" className="btn btn-primary" onClick={() => openForm(null)}>
            {translate('remote.add')}
          </button>
        </div>
      </>
    );
  } else if (screen === 'delete' && doomed) {
    body = (
      <>
        <div className="dlg-note">{translate('remote.deleteConfirm', { name: doomed.name })}</div>
        <div className="dlg-actions">
          <button type="button" className="btn" onClick={() => go('list')}>
            {translate('remote.cancel')}
          </button>
          <button type="button" className="btn btn-danger" onClick={() => remove(doomed)}>
            {translate('remote.confirmDelete')}
          </button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <Field label="协议">
          {editing ? (
            <input type="text" {...TEXT_INPUT} readOnly value={kindLabel(form.kind)} />
          ) : (
            <select className="rm-input" value={form.kind} onChange={(e) => setForm((f) => withKind(f, e.target.value))}>
              {KINDS.map((k) => (
                <option key={k.kind} value={k.kind}>
                  {k.label}
                </option>
              ))}
            </select>
          )}
        </Field>
        <Field label={translate('remote.form.name')} hint={translate('remote.form.nameHint')}>
          <input type="text" {...TEXT_INPUT} value={form.name} onChange={(e) => set({ name: e.target.value })} />
        </Field>
        <Field label={translate('remote.form.host')}>
          <input type="text" {...TEXT_INPUT} value={form.host} onChange={(e) => set({ host: e.target.value })} />
        </Field>
        <div className="rm-grid">
          <Field label={translate('remote.form.port')}>
            <input type="number" {...TEXT_INPUT} min={1} max={65535} value={form.port} onChange={(e) => set({ port: e.target.value })} />
          </Field>
          <Field label={translate('remote.form.user')}>
            <input type="text" {...TEXT_INPUT} value={form.username} onChange={(e) => set({ username: e.target.value })} />
          </Field>
        </div>
        <div className="rm-field">
          <span className="rm-label">{translate('remote.form.auth')}</span>
          <div className="seg" role="radiogroup" aria-label={translate('remote.form.auth')}>
            {authChoices(form.kind).map((a) => (
              <button
                key={a.value}
                type="button"
                role="radio"
                aria-checked={form.auth === a.value}
                className={form.auth === a.value ? 'seg-btn on' : 'seg-btn'}
                onClick={() => set({ auth: a.value })}
              >
                {a.label}
              </button>
            ))}
          </div>
        </div>
        {wantsKeyPath(form) && (
          <Field label={translate('remote.form.keyPath')}>
            <input type="text" {...TEXT_INPUT} value={form.keyPath} onChange={(e) => set({ keyPath: e.target.value })} />
          </Field>
        )}
        <Field label={translate(editing ? 'remote.form.passwordEdit' : 'remote.form.password')}>
          {/* Uncontrolled, so the typed text never becomes an attribute of the page. */}
          <input
            type="password"
            {...TEXT_INPUT}
            autoComplete="new-password"
            defaultValue=""
            onChange={(e) => set({ password: e.target.value })}
          />
        </Field>
        <label className="rm-check">
          <input type="checkbox" checked={form.remember} onChange={(e) => set({ remember: e.target.checked })} />
          {translate('remote.form.remember')}
        </label>
        {editing && (
          <label className="rm-check">
            <input type="checkbox" checked={form.clearPassword} onChange={(e) => set({ clearPassword: e.target.checked })} />
            {translate('remote.form.clearPassword')}
          </label>
        )}
        <div className="dlg-actions">
          <button type="button" className="btn" disabled={testing} onClick={() => void test()}>
            {translate(testing ? 'remote.testing' : 'remote.test')}
          </button>
          <button type="button" className="btn" onClick={() => go('list')}>
            {translate('remote.cancel')}
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {translate('remote.save')}
          </button>
        </div>
      </>
    );
  }

  return (
    <ModalDialog className="dlg dlg-wide" open onClose={onClose} onKeyDown={stopKeys} screen={screen}>
      <div className="dlg-body rm">
        <div className="dlg-head">
          <span className="dlg-title">{translate(title)}</span>
          <button type="button" className="btn" onClick={onClose}>
            {translate('preview.close')}
          </button>
        </div>
        {note.text ? (
          <div className={note.tone ? `dlg-note ${note.tone}` : 'dlg-note'} role={note.tone === 'err' ? 'alert' : 'status'}>
            {note.text}
          </div>
        ) : (
          // The form keeps a line for the note of a test or a save, so that
          // its fields and buttons stay where they are when one comes.
          screen === 'edit' && (
            <div className="dlg-note ok rm-note-room" aria-hidden="true">
              {'\u00a0'}
            </div>
          )
        )}
        {body}
      </div>
    </ModalDialog>
  );
}
