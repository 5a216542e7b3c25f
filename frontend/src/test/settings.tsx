// What the preferences page's unit tests share: a fake back end that records
// every command, the page rendered with the shell's inputs, and input by hand.
import { act } from 'react';
import type { SettingsPageProps } from '../features/settings';
import type { AppState } from '../api/types';
import { installFakeTransport, type Answer, type FakeTransport } from './fakeTransport';
import { typeInto as typeNow } from './input';
import { render, settle, type Rendered } from './render';

export const BASE_STATE: AppState = {
  favorites: [],
  recents: [],
  prefs: {
    sortBy: 'name',
    sortDir: 'asc',
    showHidden: false,
    theme: 'system',
    lang: 'en',
    viewMode: 'details',
    keymap: 'explorer',
    groupBy: 'none',
    columns: ['size', 'mtime', 'type'],
  },
  workspace: { layout: 'two', panes: [] },
  remoteConns: [],
  shelf: [],
  quickLaunch: { disabled: [], custom: [] },
  colorRules: [],
  shortcuts: {},
  sideGroups: [],
  folderViews: {},
  viewPresets: [],
};

export function stateWith(patch: Partial<AppState> = {}): AppState {
  return { ...BASE_STATE, ...patch };
}

/** A back end answering every command with the given state, unless a reply says otherwise. */
export function fakeBackend(replies: Record<string, Answer> = {}, state: AppState = BASE_STATE): FakeTransport {
  return installFakeTransport(async (cmd, args) => (replies[cmd] ? replies[cmd](cmd, args) : state));
}

/** A command error as the native side rejects with it. */
export const cmdError =
  (code: string, message: string): Answer =>
  async () => {
    throw { code, message };
  };

export function $(root: ParentNode, sel: string): HTMLElement {
  const el = root.querySelector<HTMLElement>(sel);
  if (!el) throw new Error(`no ${sel}`);
  return el;
}

export const $$ = (root: ParentNode, sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];

export const texts = (root: ParentNode, sel: string) => $$(root, sel).map((e) => e.textContent ?? '');

/** The button whose text is exactly text, inside root. */
export function button(root: ParentNode, text: string): HTMLButtonElement {
  const b = $$(root, 'button').find((e) => e.textContent === text);
  if (!b) throw new Error(`no button "${text}" among ${texts(root, 'button').join(' | ')}`);
  return b as HTMLButtonElement;
}

export async function click(el: HTMLElement): Promise<void> {
  act(() => el.click());
  await settle();
}

/** Types into a controlled input the way React hears it, then lets the page answer. */
export async function typeInto(el: HTMLElement, value: string): Promise<void> {
  typeNow(el as HTMLInputElement | HTMLTextAreaElement, value);
  await settle();
}

/** The open dialog of the card. */
export const openDialog = (root: ParentNode) => $(root, 'dialog[open]');

export function pageProps(patch: Partial<SettingsPageProps> = {}): SettingsPageProps {
  const onState = () => {};
  const onPrefs = () => {};
  return {
    theme: 'system',
    lang: 'en',
    keymap: 'explorer',
    onPrefs,
    onBack: () => {},
    about: { version: '0.1.0', statusText: '', checking: false, onCheck: async () => 'up-to-date' },
    ql: { items: [], reload: () => {}, onState },
    color: { rules: [], onState },
    shortcuts: { overrides: {}, onState },
    view: {
      groupBy: 'none',
      columns: ['size', 'mtime', 'type'],
      sortBy: 'name',
      sortDir: 'asc',
      viewMode: 'details',
      presets: [],
      current: { groupBy: 'none', columns: ['size', 'mtime', 'type'], sortBy: 'name', sortDir: 'asc', viewMode: 'details' },
      onPrefs,
      onState,
    },
    ...patch,
  };
}

export async function mount(ui: React.ReactNode): Promise<Rendered> {
  const view = render(ui);
  await settle();
  return view;
}
