// A shell store for components tested outside the page, with the notes and
// replaced states it was given recorded in order.
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import type { AppState } from '../api/types';
import { ShellProvider, ShellStore } from '../stores/shell';

export interface ShellFixture {
  store: ShellStore;
  notes: string[];
  states: AppState[];
  /** The ui under the fixture's store. */
  wrap(ui: ReactNode): ReactNode;
  /** Sets fields of the state copy without recording them, as if stored before. */
  seed(patch: Partial<AppState>): void;
}

export function shellFixture(): ShellFixture {
  const store = new ShellStore();
  const notes: string[] = [];
  const states: AppState[] = [];
  const setNote = store.setNote;
  const replaceState = store.replaceState;
  vi.spyOn(store, 'setNote').mockImplementation((text) => {
    notes.push(text);
    setNote(text);
  });
  vi.spyOn(store, 'replaceState').mockImplementation((s) => {
    states.push(s);
    replaceState(s);
  });
  const seed = (patch: Partial<AppState>) => replaceState({ ...store.get().state, ...patch } as AppState);
  return { store, notes, states, seed, wrap: (ui) => <ShellProvider value={store}>{ui}</ShellProvider> };
}
