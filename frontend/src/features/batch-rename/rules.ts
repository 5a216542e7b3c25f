// The rule kinds the dialog offers and the values a new rule of each starts with.
import type { RenameRule } from '../../api/dialogs';

export type RuleKind = RenameRule['kind'];

export const RULE_KINDS: readonly RuleKind[] = ['replace', 'insert', 'number', 'case'];

/** A fresh rule of the kind, with that kind's defaults. */
export function newRule(kind: RuleKind): RenameRule {
  switch (kind) {
    case 'replace':
      return { kind, find: '', replacement: '', regex: false, caseSensitive: false, scope: 'stem' };
    case 'insert':
      return { kind, position: 'prefix', text: '' };
    case 'number':
      return { kind, position: 'suffix', start: 1, step: 1, pad: 3, sep: '-' };
    case 'case':
      return { kind, mode: 'lower', scope: 'all' };
  }
}

/**
 * A number field's text as the value to store: rounded to an integer, or
 * null when it is no number (the change is then ignored). An empty text is 0.
 */
export function numberFromText(text: string): number | null {
  const n = Number(text);
  return Number.isFinite(n) ? Math.round(n) : null;
}
