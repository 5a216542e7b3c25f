import { hasText, translate, translateKey } from './i18n';

/**
 * The text shown for a failure: the dictionary's text for the code, or, for
 * a code without one, the generic failure text and the message in brackets.
 */
export function errorText(code: string, message: string): string {
  const key = `err.${code}`;
  if (hasText(key)) return translateKey(key);
  return `${translate('err.io')} (${message})`;
}
