// Grouping, the visible columns and the named view presets.
import { useEffect, useRef, useState } from 'react';
import { presetAdd, presetRemove, presetRename } from '../../api/settings';
import type { AppState, ViewPreset } from '../../api/types';
import type { SettingsPageProps } from './types';
import { translate, translateKey, type TextKey } from '../../i18n/i18n';
import { Card, ErrorNote, Field, FormDialog, noteOf, Row, Seg, Switch } from './controls';

const GROUPS = ['none', 'kind', 'date', 'ext'] as const;
const COLUMNS: readonly [string, TextKey][] = [
  ['size', 'col.size'],
  ['mtime', 'col.modified'],
  ['created', 'col.created'],
  ['type', 'col.type'],
  ['ext', 'col.ext'],
  ['attrs', 'col.attrs'],
];
export const DEFAULT_COLUMNS = ['size', 'mtime', 'type'];

const groupLabel = (g: string) => translateKey(`view.group.${g || 'none'}`);

/**
 * The columns after clicking one: taken out when shown, else appended, so
 * the list keeps the order of switching on. Null when nothing would remain.
 */
export function toggleColumn(columns: readonly string[], column: string): string[] | null {
  const base = columns.length ? columns : DEFAULT_COLUMNS;
  const next = base.includes(column) ? base.filter((c) => c !== column) : [...base, column];
  return next.length ? next : null;
}

export type ViewSettingsPanelProps = Omit<SettingsPageProps['view'], 'current'>;

type NameDialog = { mode: 'save'; name: string } | { mode: 'rename'; id: string; name: string };

export function ViewSettingsPanel(p: ViewSettingsPanelProps) {
  const [dialog, setDialog] = useState<NameDialog | null>(null);
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const open = dialog !== null;
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  const fail = (e: unknown) => setError(noteOf(e));
  const done = (s: AppState) => {
    setDialog(null);
    p.onState(s);
  };

  const submit = () => {
    if (!dialog) return;
    if (dialog.mode === 'save') {
      presetAdd(dialog.name.trim(), {
        viewMode: p.viewMode,
        sortBy: p.sortBy,
        sortDir: p.sortDir,
        groupBy: p.groupBy || 'none',
        columns: p.columns.length ? p.columns : DEFAULT_COLUMNS,
      }).then(done, fail);
    } else presetRename(dialog.id, dialog.name).then(done, fail);
  };

  const apply = (v: ViewPreset) =>
    p.onPrefs({ viewMode: v.viewMode, sortBy: v.sortBy, sortDir: v.sortDir, groupBy: v.groupBy, columns: v.columns });

  const toggle = (column: string) => {
    const next = toggleColumn(p.columns, column);
    if (next) p.onPrefs({ columns: next });
  };

  return (
    <Card title={translate('settings.group.view')}>
      <Row label={translate('view.groupBy')}>
        <Seg
          options={GROUPS.map((g) => ({ value: g, label: groupLabel(g) }))}
          value={p.groupBy || 'none'}
          label={translate('view.groupBy')}
          onChange={(g) => p.onPrefs({ groupBy: g })}
        />
      </Row>
      <Row label={translate('view.columnsList')}>
        <span className="set-value view-cols">
          {COLUMNS.map(([col, key]) => (
            <Switch key={col} on={p.columns.includes(col)} onToggle={() => toggle(col)}>
              {translate(key)}
            </Switch>
          ))}
        </span>
      </Row>
      <p className="set-note">{translate('view.columnsHint')}</p>
      <Row label={translate('view.presets')}>
        <button
          type="button"
          className="btn btn-primary"
          onClick={() => {
            setError('');
            setDialog({ mode: 'save', name: p.viewMode });
          }}
        >
          {translate('view.presetSave')}
        </button>
      </Row>
      {p.presets.map((v) => (
        <div key={v.id} className="set-row sc-row preset-row">
          <span className="set-label">
            <span className="preset-name">{v.name}</span>
            <span className="ql-badge">{groupLabel(v.groupBy)}</span>
          </span>
          <span className="set-actions">
            <button type="button" className="btn" onClick={() => apply(v)}>
              {translate('view.presetApply')}
            </button>
            <button type="button" className="btn" onClick={() => setDialog({ mode: 'rename', id: v.id, name: v.name })}>
              {translate('common.edit')}
            </button>
            <button type="button" className="btn" onClick={() => presetRemove(v.id).then(p.onState, fail)}>
              {translate('common.delete')}
            </button>
          </span>
        </div>
      ))}
      {p.presets.length === 0 && <p className="set-note">{translate('view.presetsEmpty')}</p>}
      <ErrorNote text={error} />
      <FormDialog
        open={open}
        title={translate(dialog?.mode === 'rename' ? 'view.presetRename' : 'view.presetSave')}
        submitLabel={translate('common.save')}
        onCancel={() => setDialog(null)}
        onSubmit={submit}
      >
        <Field label={translate('view.presetName')}>
          <input
            ref={input}
            type="text"
            className="text-input"
            value={dialog?.name ?? ''}
            onChange={(e) => {
              const name = e.target.value;
              setDialog((d) => (d ? { ...d, name } : d));
            }}
          />
        </Field>
      </FormDialog>
    </Card>
  );
}
