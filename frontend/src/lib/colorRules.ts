// The colour of a listed entry: the first stored rule that matches it.

/** The palette of colour rules, in the order the panel offers them. */
export const RULE_COLORS = ['red', 'orange', 'amber', 'green', 'blue', 'purple', 'teal', 'pink'] as const;
export type RuleColor = (typeof RULE_COLORS)[number];

export interface ColorRuleLike {
  kind: string;
  value: string;
  color: string;
}

export interface ColoredEntry {
  name: string;
  path: string;
  isDir: boolean;
  isHidden: boolean;
  readonly: boolean;
}

/** The CSS value of a palette name ("var(--c-red)"); any other colour text as it is. */
export function ruleColorValue(color: string): string {
  return (RULE_COLORS as readonly string[]).includes(color) ? `var(--c-${color})` : color;
}

function matches(entry: ColoredEntry, rule: ColorRuleLike): boolean {
  switch (rule.kind) {
    case 'ext': {
      if (entry.isDir) return false;
      const dot = entry.name.lastIndexOf('.');
      if (dot <= 0) return false;
      const want = rule.value.trim().replace(/^\.+/, '').toLowerCase();
      return entry.name.slice(dot + 1).toLowerCase() === want;
    }
    case 'hidden':
      return entry.isHidden === true;
    case 'readonly':
      return entry.readonly === true;
    case 'path':
      return entry.path.toLowerCase().includes(rule.value.trim().toLowerCase());
    default:
      return false;
  }
}

export function matchColorRule(entry: ColoredEntry, rules: readonly ColorRuleLike[]): string | null {
  const rule = rules.find((r) => matches(entry, r));
  return rule ? ruleColorValue(rule.color) : null;
}
