// The preferences page as the shell hosts it: its values read from the
// store's copies of the preferences, the state and the launchers, its
// changes sent through the store's actions.
import type { ComponentType } from 'react';
import { useShell, useShellStore } from '../stores/shell';
import type { SettingsPageProps } from './slots';

const NONE: never[] = [];
const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : NONE);

export function SettingsInShell({ Page, about }: { Page: ComponentType<SettingsPageProps>; about: SettingsPageProps['about'] }) {
  const shell = useShellStore();
  const prefs = useShell((s) => s.prefs);
  const state = useShell((s) => s.state);
  const launchers = useShell((s) => s.launchers);
  const current = {
    groupBy: prefs.groupBy,
    columns: prefs.columns,
    sortBy: prefs.sortBy,
    sortDir: prefs.sortDir,
    viewMode: prefs.viewMode,
  };
  return (
    <Page
      theme={prefs.theme}
      lang={prefs.lang}
      keymap={prefs.keymap}
      onPrefs={shell.changePrefs}
      onBack={() => shell.setMode('browser')}
      about={about}
      ql={{ items: launchers, reload: shell.detectLaunchers, onState: shell.replaceState }}
      color={{ rules: asList(state?.colorRules), onState: shell.replaceState }}
      shortcuts={{ overrides: state?.shortcuts ?? {}, onState: shell.replaceState }}
      view={{ ...current, presets: asList(state?.viewPresets), current, onPrefs: shell.changePrefs, onState: shell.replaceState }}
    />
  );
}
