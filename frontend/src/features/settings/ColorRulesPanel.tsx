// The ordered colour rules: add, edit, reorder and delete.
import { useState } from 'react';
import { colorAdd, colorMove, colorRemove, colorUpdate } from '../../api/settings';
import type { AppState, ColorRule } from '../../api/types';
import { translate, translateKey } from '../../i18n/i18n';
import { RULE_COLORS } from '../../lib/colorRules';
import { Card, ErrorNote, Field, FormDialog, noteOf, Seg, timeId } from './controls';

const KINDS = ['ext', 'hidden', 'readonly', 'path'] as const;
const takesValue = (kind: string) => kind === 'ext' || kind === 'path';

export const kindLabel = (kind: string) => translateKey(`color.kind${kind.charAt(0).toUpperCase()}${kind.slice(1)}`);

interface RuleForm {
  id: string | null;
  kind: string;
  value: string;
  color: string;
}

const NEW_RULE: RuleForm = { id: null, kind: 'ext', value: '', color: 'blue' };

/** The rule the form sends: a new id when it has none, no value for a kind that takes none. */
export function ruleOf(form: RuleForm): ColorRule {
  return {
    id: form.id ?? timeId('cr-'),
    kind: form.kind,
    value: takesValue(form.kind) ? form.value.trim() : '',
    color: form.color,
  };
}

/** "Delete — Extension (log)?" */
export function deleteTitle(rule: ColorRule): string {
  const value = rule.value ? ` (${rule.value})` : '';
  return `${translate('common.delete')} — ${kindLabel(rule.kind)}${value}?`;
}

const swatchClass = (color: string) => `color-swatch c-${color}`;

export function ColorRulesPanel({ rules, onState }: { rules: ColorRule[]; onState: (state: AppState) => void }) {
  const [form, setForm] = useState<RuleForm | null>(null);
  const [pending, setPending] = useState<ColorRule | null>(null);
  const [error, setError] = useState('');

  const fail = (e: unknown) => setError(noteOf(e));
  const edit = (patch: Partial<RuleForm>) => setForm((f) => (f ? { ...f, ...patch } : f));
  const openNew = () => {
    setError('');
    setForm(NEW_RULE);
  };

  const save = () => {
    if (!form) return;
    const rule = ruleOf(form);
    (form.id === null ? colorAdd(rule) : colorUpdate(form.id, rule)).then((s) => {
      setForm(null);
      setError('');
      onState(s);
    }, fail);
  };

  const remove = () => {
    if (!pending) return;
    colorRemove(pending.id).then((s) => {
      setPending(null);
      onState(s);
    }, fail);
  };

  const addButton = (
    <button type="button" className="btn btn-primary" onClick={openNew}>
      {translate('color.add')}
    </button>
  );

  return (
    <Card title={translate('settings.group.color')}>
      <p className="set-note color-hint">{translate('color.hint')}</p>
      {rules.length === 0 ? (
        <div className="color-empty">
          <span className="set-note">{translate('color.empty')}</span>
          <span>{addButton}</span>
        </div>
      ) : (
        <>
          <ul className="color-list">
            {rules.map((r, i) => (
              <li key={r.id} className="color-item">
                <span className={swatchClass(r.color)} />
                <span className="color-kind">{kindLabel(r.kind)}</span>
                {takesValue(r.kind) && r.value !== '' && (
                  <span className="color-value" title={r.value}>
                    {r.value}
                  </span>
                )}
                <span className="color-actions">
                  <button
                    type="button"
                    className="btn btn-icon"
                    aria-label={translate('color.up')}
                    title={translate('color.up')}
                    disabled={i === 0}
                    onClick={() => colorMove(r.id, true).then(onState, fail)}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    className="btn btn-icon"
                    aria-label={translate('color.down')}
                    title={translate('color.down')}
                    disabled={i === rules.length - 1}
                    onClick={() => colorMove(r.id, false).then(onState, fail)}
                  >
                    ↓
                  </button>
                  <button type="button" className="btn" onClick={() => setForm({ id: r.id, kind: r.kind, value: r.value, color: r.color })}>
                    {translate('common.edit')}
                  </button>
                  <button type="button" className="btn btn-danger" onClick={() => setPending(r)}>
                    {translate('common.delete')}
                  </button>
                </span>
              </li>
            ))}
          </ul>
          <div className="color-foot">{addButton}</div>
        </>
      )}
      <ErrorNote text={error} />
      <FormDialog
        open={form !== null}
        title={translate(form?.id ? 'color.edit' : 'color.add')}
        submitLabel={translate('common.save')}
        onCancel={() => setForm(null)}
        onSubmit={save}
      >
        {form && (
          <>
            <Field label={translate('color.kind')} group>
              <Seg
                options={KINDS.map((k) => ({ value: k, label: kindLabel(k) }))}
                value={form.kind}
                label={translate('color.kind')}
                onChange={(kind) => edit({ kind })}
              />
            </Field>
            {takesValue(form.kind) && (
              <Field label={translate('color.value')}>
                <input
                  type="text"
                  className="text-input color-f-value"
                  placeholder={translate(form.kind === 'ext' ? 'color.valuePhExt' : 'color.valuePhPath')}
                  value={form.value}
                  onChange={(e) => edit({ value: e.target.value })}
                />
              </Field>
            )}
            <Field label={translate('color.ruleColor')} group>
              <span className="color-palette" role="radiogroup" aria-label={translate('color.ruleColor')}>
                {RULE_COLORS.map((c) => (
                  <button
                    key={c}
                    type="button"
                    role="radio"
                    aria-checked={form.color === c}
                    aria-label={c}
                    className={form.color === c ? `${swatchClass(c)} on` : swatchClass(c)}
                    onClick={() => edit({ color: c })}
                  />
                ))}
              </span>
            </Field>
          </>
        )}
      </FormDialog>
      <FormDialog
        open={pending !== null}
        title={pending ? deleteTitle(pending) : ''}
        submitLabel={translate('common.confirm')}
        onCancel={() => setPending(null)}
        onSubmit={remove}
      />
    </Card>
  );
}
