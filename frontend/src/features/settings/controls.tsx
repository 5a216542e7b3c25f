// The pieces every preferences card is made of: the card, segmented choices,
// switches, the error note and the small form dialogs.
import type { FormEvent, ReactNode } from 'react';
import { failureNote } from '../../api/dialogs';
import { translate } from '../../i18n/i18n';
import { ModalDialog } from '../../ui/ModalDialog';

/** The note text of a failed command: its code's text, or the generic one with the message. */
export const noteOf = failureNote;

export function Card({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="set-card">
      <h3 className="set-group-title">{title}</h3>
      {children}
    </section>
  );
}

export function Row({ label, children, className }: { label: ReactNode; children?: ReactNode; className?: string }) {
  return (
    <div className={className ? `set-row ${className}` : 'set-row'}>
      <span className="set-label">{label}</span>
      {children}
    </div>
  );
}

export interface SegOption<T extends string> {
  value: T;
  label: string;
}

/** A segmented radio group: one button per choice, the chosen one "on". */
export function Seg<T extends string>({
  options,
  value,
  onChange,
  title,
  label,
}: {
  options: readonly SegOption<T>[];
  value: string;
  onChange: (value: T) => void;
  title?: string;
  label?: string;
}) {
  return (
    <span className="seg" role="radiogroup" title={title} aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          className={o.value === value ? 'seg-btn on' : 'seg-btn'}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </span>
  );
}

export function Switch({
  on,
  disabled,
  onToggle,
  children,
  label,
}: {
  on: boolean;
  disabled?: boolean;
  onToggle: () => void;
  children: ReactNode;
  label?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={on ? 'seg-btn on' : 'seg-btn'}
      disabled={disabled}
      onClick={onToggle}
    >
      {children}
    </button>
  );
}

export function ErrorNote({ text }: { text: string }) {
  return text ? <p className="set-note set-error">{text}</p> : null;
}

/**
 * A card's dialog: a title, its fields and Cancel beside the primary action.
 * Escape and the backdrop count as Cancel; Enter in a field submits.
 */
export function FormDialog({
  open,
  title,
  submitLabel,
  onCancel,
  onSubmit,
  children,
}: {
  open: boolean;
  title: string;
  submitLabel: string;
  onCancel: () => void;
  onSubmit: () => void;
  children?: ReactNode;
}) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <ModalDialog className="dlg set-dlg" open={open} onClose={onCancel}>
      {open && (
        <form className="dlg-body" onSubmit={submit}>
          <div className="dlg-title">{title}</div>
          {children}
          <div className="dlg-actions">
            <button type="button" className="btn" onClick={onCancel}>
              {translate('batch.cancel')}
            </button>
            <button type="submit" className="btn btn-primary">
              {submitLabel}
            </button>
          </div>
        </form>
      )}
    </ModalDialog>
  );
}

/** A labelled dialog field; a group of buttons gets a plain block, since a label would click its first one. */
export function Field({ label, children, group }: { label: string; children: ReactNode; group?: boolean }) {
  if (group) {
    return (
      <div className="dlg-field" role="group" aria-label={label}>
        <span>{label}</span>
        {children}
      </div>
    );
  }
  return (
    <label className="dlg-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

/** The current time in milliseconds, in lower-case base 36: the tail of the page's own ids. */
export function timeId(prefix: string): string {
  return prefix + Date.now().toString(36);
}
