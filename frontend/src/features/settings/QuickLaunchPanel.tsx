// The detected launchers with their switches, and the user's own launchers.
import { useState } from 'react';
import { quickLaunchAdd, quickLaunchRemove, quickLaunchSetEnabled, quickLaunchUpdate } from '../../api/settings';
import type { AppState, QlEntry, QlItem } from '../../api/types';
import type { SettingsPageProps } from './types';
import { translate } from '../../i18n/i18n';
import { Card, ErrorNote, Field, FormDialog, noteOf, Seg, Switch, timeId } from './controls';

const SCOPES = [
  { value: 'dir', label: 'ql.scopeDir' },
  { value: 'file', label: 'ql.scopeFile' },
  { value: 'both', label: 'ql.scopeBoth' },
] as const;

interface LauncherForm {
  id: string | null;
  name: string;
  program: string;
  /** One argument per line. */
  args: string;
  scope: string;
}

const NEW_FORM: LauncherForm = { id: null, name: '', program: '', args: '', scope: 'both' };

export function formOf(item: QlItem): LauncherForm {
  const scope = item.scope === 'dir' || item.scope === 'file' ? item.scope : 'both';
  return { id: item.id, name: item.name, program: item.program, args: item.args.join('\n'), scope };
}

/** The arguments of the text: one a line, each trimmed, empty lines dropped. */
export function argsOf(text: string): string[] {
  return text
    .split('\n')
    .map((a) => a.trim())
    .filter((a) => a !== '');
}

export type QuickLaunchPanelProps = SettingsPageProps['ql'];

export function QuickLaunchPanel({ items, reload, onState }: QuickLaunchPanelProps) {
  const [form, setForm] = useState<LauncherForm | null>(null);
  const [pending, setPending] = useState<QlItem | null>(null);
  const [error, setError] = useState('');

  const fail = (e: unknown) => setError(noteOf(e));
  const changed = (s: AppState) => {
    onState(s);
    reload();
  };
  const edit = (patch: Partial<LauncherForm>) => setForm((f) => (f ? { ...f, ...patch } : f));

  const toggle = (item: QlItem) => quickLaunchSetEnabled(item.id, !item.enabled).then(changed, fail);

  const save = () => {
    if (!form) return;
    const name = form.name.trim();
    const program = form.program.trim();
    if (!name) return setError(translate('ql.nameRequired'));
    if (!program) return setError(translate('ql.programRequired'));
    const entry: QlEntry = { id: form.id ?? timeId('c-'), name, program, args: argsOf(form.args), scope: form.scope };
    (form.id === null ? quickLaunchAdd(entry) : quickLaunchUpdate(form.id, entry)).then((s) => {
      setForm(null);
      setError('');
      changed(s);
    }, fail);
  };

  const remove = () => {
    if (!pending) return;
    quickLaunchRemove(pending.id).then((s) => {
      setPending(null);
      changed(s);
    }, fail);
  };

  const builtins = items.filter((i) => i.builtin);
  const custom = items.filter((i) => !i.builtin);

  return (
    <Card title={translate('settings.group.quickLaunch')}>
      {builtins.map((item) => (
        <div key={item.id} className="set-row ql-row">
          <span className="set-label">
            <span className="ql-name">{item.name}</span>
            <span className="ql-badge">{translate('ql.builtin')}</span>
            {!item.available && <span className="ql-missing">{translate('ql.notAvailable')}</span>}
          </span>
          <Switch on={item.enabled} disabled={!item.available} label={item.name} onToggle={() => void toggle(item)}>
            {item.enabled ? 'ON' : 'OFF'}
          </Switch>
        </div>
      ))}
      {custom.map((item) => (
        <div key={item.id} className="set-row ql-row">
          <span className="set-label">
            <span className="ql-name">{item.name}</span>
            <span className="ql-badge" title={item.program}>
              {translate('ql.custom')}
            </span>
          </span>
          <span className="set-actions">
            <Switch on={item.enabled} label={item.name} onToggle={() => void toggle(item)}>
              {item.enabled ? 'ON' : 'OFF'}
            </Switch>
            <button type="button" className="btn" onClick={() => setForm(formOf(item))}>
              {translate('common.edit')}
            </button>
            <button type="button" className="btn btn-danger" onClick={() => setPending(item)}>
              {translate('common.delete')}
            </button>
          </span>
        </div>
      ))}
      {custom.length === 0 && <p className="set-note">{translate('ql.empty')}</p>}
      <div className="set-row ql-add-row">
        <button
          type="button"
          className="btn btn-primary"
          onClick={() => {
            setError('');
            setForm(NEW_FORM);
          }}
        >
          {translate('ql.add')}
        </button>
      </div>
      <ErrorNote text={error} />
      <FormDialog
        open={form !== null}
        title={translate(form?.id ? 'ql.edit' : 'ql.add')}
        submitLabel={translate('common.save')}
        onCancel={() => setForm(null)}
        onSubmit={save}
      >
        {form && (
          <>
            <Field label={translate('ql.name')}>
              <input type="text" className="text-input ql-f-name" value={form.name} onChange={(e) => edit({ name: e.target.value })} />
            </Field>
            <Field label={translate('ql.program')}>
              <input
                type="text"
                className="text-input ql-f-program"
                placeholder={translate('ql.programPh')}
                value={form.program}
                onChange={(e) => edit({ program: e.target.value })}
              />
            </Field>
            <Field label={translate('ql.args')}>
              <textarea
                className="text-input ql-f-args"
                rows={4}
                placeholder={translate('ql.argsHint')}
                value={form.args}
                onChange={(e) => edit({ args: e.target.value })}
              />
            </Field>
            <Field label={translate('ql.scope')} group>
              <Seg
                options={SCOPES.map((s) => ({ value: s.value, label: translate(s.label) }))}
                value={form.scope}
                label={translate('ql.scope')}
                onChange={(scope) => edit({ scope })}
              />
            </Field>
          </>
        )}
      </FormDialog>
      <FormDialog
        open={pending !== null}
        title={translate('ql.deleteConfirm', { name: pending?.name ?? '' })}
        submitLabel={translate('common.delete')}
        onCancel={() => setPending(null)}
        onSubmit={remove}
      />
    </Card>
  );
}
