import { useSyncExternalStore } from 'react';
import { getLang, subscribe } from '../i18n/i18n';

/** The current language; the component re-renders whenever it is set. */
export function useLang(): string {
  return useSyncExternalStore(subscribe, getLang, getLang);
}
