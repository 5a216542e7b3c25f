// What the shell gives the preferences page: values read from its own
// copies of the preferences and the state, and the setters that change them.
import type { AppState, ColorRule, Prefs, QlItem, ViewPreset } from '../../api/types';

export interface SettingsPageProps {
  theme: string;
  lang: string;
  keymap: string;
  onPrefs: (patch: Partial<Prefs>) => void;
  onBack: () => void;
  about: { version: string; statusText: string; checking: boolean; onCheck: () => Promise<string> };
  ql: { items: QlItem[]; reload: () => void; onState: (state: AppState) => void };
  color: { rules: ColorRule[]; onState: (state: AppState) => void };
  shortcuts: { overrides: Record<string, string>; onState: (state: AppState) => void };
  view: {
    groupBy: string;
    columns: string[];
    sortBy: string;
    sortDir: string;
    viewMode: string;
    presets: ViewPreset[];
    current: { groupBy: string; columns: string[]; sortBy: string; sortDir: string; viewMode: string };
    onPrefs: (patch: Partial<Prefs>) => void;
    onState: (state: AppState) => void;
  };
}
