import { ApiError } from './backend';
import { errorText } from '../i18n/errorText';

/** The text shown for a failed command, whatever form its failure took. */
export function failureText(e: unknown): string {
  const err = ApiError.wrap(e);
  return errorText(err.code, err.message);
}
