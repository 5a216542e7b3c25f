// Theme, language, keyboard scheme and the templates folder.
import { useEffect, useState } from 'react';
import { openPath } from '../../api/backend';
import { templateList } from '../../api/dialogs';
import type { Prefs } from '../../api/types';
import { translate, translateKey } from '../../i18n/i18n';
import { effectiveTheme } from '../../theme/applyTheme';
import { onSystemSchemeChange } from '../../theme/scheme';
import { Card, Row, Seg, type SegOption } from './controls';

const THEMES = ['system', 'light', 'dark'] as const;
const LANGS: readonly SegOption<'en' | 'zh'>[] = [
  { value: 'en', label: 'English' },
  { value: 'zh', label: '中文' },
];

/** The stored theme as the choice it stands for: anything but light and dark follows the system. */
export function normaliseTheme(theme: string): (typeof THEMES)[number] {
  return theme === 'light' || theme === 'dark' ? theme : 'system';
}

/** The effective theme, followed as the system's scheme changes. */
function useEffectiveTheme(theme: string): 'light' | 'dark' {
  const [, setTick] = useState(0);
  useEffect(() => onSystemSchemeChange(() => setTick((n) => n + 1)), []);
  return effectiveTheme(normaliseTheme(theme));
}

/** Asks for the templates folder (made and seeded when missing) and reveals it. */
function openTemplatesFolder() {
  templateList()
    .then((list) => openPath(list.dir, true))
    .catch((e) => console.error('templates folder not opened', e));
}

export interface GeneralSettingsPanelProps {
  theme: string;
  lang: string;
  keymap: string;
  onPrefs: (patch: Partial<Prefs>) => void;
}

export function GeneralSettingsPanel({ theme, lang, keymap, onPrefs }: GeneralSettingsPanelProps) {
  const effective = useEffectiveTheme(theme);
  const themes = THEMES.map((v) => ({ value: v, label: translateKey(`settings.theme.${v}`) }));
  const keymaps = [
    { value: 'explorer', label: translate('settings.keymap.explorer') },
    { value: 'tc', label: translate('settings.keymap.tc') },
  ];
  return (
    <Card title={translate('settings.group.general')}>
      <Row label={translate('settings.theme')}>
        <Seg
          options={themes}
          value={normaliseTheme(theme)}
          label={translate('settings.theme')}
          title={`${translate('settings.theme')} (${translateKey(`settings.theme.${effective}`)})`}
          onChange={(v) => onPrefs({ theme: v })}
        />
      </Row>
      <Row label={translate('settings.language')}>
        <Seg options={LANGS} value={lang} label={translate('settings.language')} onChange={(v) => onPrefs({ lang: v })} />
      </Row>
      <Row label={translate('settings.keymap')}>
        <Seg options={keymaps} value={keymap} label={translate('settings.keymap')} onChange={(v) => onPrefs({ keymap: v })} />
      </Row>
      <Row
        className="tpl-row"
        label={
          <>
            {translate('menu.newFromTemplate')}
            <span className="tpl-hint">{translate('tpl.hint')}</span>
          </>
        }
      >
        <button type="button" className="btn" onClick={openTemplatesFolder}>
          {translate('tpl.openFolder')}
        </button>
      </Row>
    </Card>
  );
}
