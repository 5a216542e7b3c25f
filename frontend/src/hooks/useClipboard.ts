import { useSyncExternalStore } from 'react';
import { getClipboard, subscribeClipboard, type InAppClipboard } from '../stores/clipboard';

/** The page's clipboard; the component re-renders whenever it changes. */
export function useClipboard(): InAppClipboard | null {
  return useSyncExternalStore(subscribeClipboard, getClipboard, getClipboard);
}
