// One rule of the list: its kind, that kind's fields and its remove button.
import { memo, useState, type ReactNode } from 'react';
import type { RenameRule, RulePosition, RuleScope } from '../../api/dialogs';
import { translate, translateKey, type TextKey } from '../../i18n/i18n';
import { Icon } from '../../ui/Icon';
import { newRule, numberFromText, RULE_KINDS, type RuleKind } from './rules';

interface RuleRowProps {
  index: number;
  /** The language the texts are in; a change draws the row again. */
  lang: string;
  rule: RenameRule;
  onChange: (index: number, rule: RenameRule) => void;
  onRemove: (index: number) => void;
}

function Field({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <label className="rule-field">
      <span>{caption}</span>
      {children}
    </label>
  );
}

function Check({ caption, checked, onChange }: { caption: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="batch-check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {caption}
    </label>
  );
}

function Choice<T extends string>({
  label,
  value,
  options,
  prefix,
  onChange,
}: {
  label: TextKey;
  value: T;
  options: readonly T[];
  prefix: string;
  onChange: (v: T) => void;
}) {
  return (
    <select className="batch-ctl" aria-label={translate(label)} value={value} onChange={(e) => onChange(e.target.value as T)}>
      {options.map((o) => (
        <option key={o} value={o}>
          {translateKey(prefix + o)}
        </option>
      ))}
    </select>
  );
}

/**
 * A number input that keeps the text being typed; every change that reads
 * as a number is stored rounded, anything else is ignored.
 */
function NumberInput({ value, min, max, onChange }: { value: number; min: number; max?: number; onChange: (v: number) => void }) {
  const [text, setText] = useState(String(value));
  return (
    <input
      type="number"
      className="batch-ctl batch-num"
      min={min}
      max={max}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const n = numberFromText(e.target.value);
        if (n !== null) onChange(n);
      }}
    />
  );
}

const SCOPES = ['stem', 'ext', 'all'] as const;
const POSITIONS = ['prefix', 'suffix'] as const;
const MODES = ['lower', 'upper', 'capitalize'] as const;

function RuleFields({ rule, set }: { rule: RenameRule; set: (patch: Partial<RenameRule>) => void }) {
  const scope = (value: { scope: RuleScope }) => (
    <Choice<RuleScope> label="batch.scope" value={value.scope} options={SCOPES} prefix="batch.scope." onChange={(v) => set({ scope: v })} />
  );
  const position = (value: { position: RulePosition }) => (
    <Choice<RulePosition>
      label="batch.position"
      value={value.position}
      options={POSITIONS}
      prefix="batch.position."
      onChange={(v) => set({ position: v })}
    />
  );
  switch (rule.kind) {
    case 'replace':
      return (
        <>
          <Field caption={translate('batch.find')}>
            <input
              type="text"
              className="batch-ctl batch-find"
              spellCheck={false}
              value={rule.find}
              onChange={(e) => set({ find: e.target.value })}
            />
          </Field>
          <Field caption={translate('batch.replaceWith')}>
            <input
              type="text"
              className="batch-ctl"
              spellCheck={false}
              value={rule.replacement}
              onChange={(e) => set({ replacement: e.target.value })}
            />
          </Field>
          <Check caption={translate('batch.regex')} checked={rule.regex} onChange={(v) => set({ regex: v })} />
          <Check caption={translate('batch.caseSensitive')} checked={rule.caseSensitive} onChange={(v) => set({ caseSensitive: v })} />
          {scope(rule)}
        </>
      );
    case 'insert':
      return (
        <>
          {position(rule)}
          <Field caption={translate('batch.text')}>
            <input type="text" className="batch-ctl" spellCheck={false} value={rule.text} onChange={(e) => set({ text: e.target.value })} />
          </Field>
        </>
      );
    case 'number':
      return (
        <>
          {position(rule)}
          <Field caption={translate('batch.start')}>
            <NumberInput value={rule.start} min={0} onChange={(v) => set({ start: v })} />
          </Field>
          <Field caption={translate('batch.step')}>
            <NumberInput value={rule.step} min={1} onChange={(v) => set({ step: v })} />
          </Field>
          <Field caption={translate('batch.pad')}>
            <NumberInput value={rule.pad} min={0} max={9} onChange={(v) => set({ pad: v })} />
          </Field>
          <Field caption={translate('batch.sep')}>
            <input
              type="text"
              className="batch-ctl batch-sep"
              spellCheck={false}
              value={rule.sep}
              onChange={(e) => set({ sep: e.target.value })}
            />
          </Field>
        </>
      );
    case 'case':
      return (
        <>
          <Choice<'lower' | 'upper' | 'capitalize'>
            label="batch.mode"
            value={rule.mode}
            options={MODES}
            prefix="batch.mode."
            onChange={(v) => set({ mode: v })}
          />
          {scope(rule)}
        </>
      );
  }
}

export const RuleRow = memo(function RuleRow({ index, rule, onChange, onRemove }: RuleRowProps) {
  const remove = translate('batch.removeRule');
  return (
    <div className="rule-row">
      <select
        className="batch-ctl rule-kind"
        aria-label={translate('batch.addRule')}
        value={rule.kind}
        onChange={(e) => onChange(index, newRule(e.target.value as RuleKind))}
      >
        {RULE_KINDS.map((k) => (
          <option key={k} value={k}>
            {translateKey(`batch.kind.${k}`)}
          </option>
        ))}
      </select>
      <RuleFields rule={rule} set={(patch) => onChange(index, { ...rule, ...patch } as RenameRule)} />
      <button type="button" className="btn rule-remove" title={remove} aria-label={remove} onClick={() => onRemove(index)}>
        <Icon name="close" />
      </button>
    </div>
  );
});
