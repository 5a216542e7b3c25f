// The preferences page: the section list beside the chosen section's card.
// The shell makes it anew on each visit, so it starts on "general" with no note.
import { useEffect, useRef, useState } from 'react';
import type { SettingsPageProps } from './types';
import { translate, type TextKey } from '../../i18n/i18n';
import { Icon } from '../../ui/Icon';
import { AboutPanel, checkForUpdate, type AboutNote } from './AboutPanel';
import { ColorRulesPanel } from './ColorRulesPanel';
import { GeneralSettingsPanel } from './GeneralSettingsPanel';
import { QuickLaunchPanel } from './QuickLaunchPanel';
import { ShortcutsPanel } from './ShortcutsPanel';
import { ViewSettingsPanel } from './ViewSettingsPanel';
import './settings.css';

export const SECTIONS = ['general', 'view', 'quickLaunch', 'color', 'shortcuts', 'about'] as const;
export type Section = (typeof SECTIONS)[number];

const sectionLabel = (s: Section) => translate(`settings.group.${s}` as TextKey);

export function SettingsPage(props: SettingsPageProps) {
  const { about, onBack } = props;
  const [section, setSection] = useState<Section>('general');
  const [note, setNote] = useState<AboutNote>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const check = () => {
    setNote(null);
    checkForUpdate(about.onCheck).then(
      (n) => live.current && setNote(n),
      (e) => console.error('update check failed', e),
    );
  };

  return (
    <div className="settings">
      <nav className="set-nav">
        {SECTIONS.map((s) => (
          <button
            key={s}
            type="button"
            className={s === section ? 'set-nav-item active' : 'set-nav-item'}
            aria-current={s === section ? 'page' : undefined}
            onClick={() => setSection(s)}
          >
            {sectionLabel(s)}
          </button>
        ))}
      </nav>
      <div className="set-main">
        <div className="set-head">
          <button type="button" className="btn set-back" onClick={onBack}>
            <Icon name="back" /> {translate('settings.back')}
          </button>
          <span className="set-title">{translate('settings.title')}</span>
        </div>
        {section === 'general' && (
          <GeneralSettingsPanel theme={props.theme} lang={props.lang} keymap={props.keymap} onPrefs={props.onPrefs} />
        )}
        {section === 'view' && <ViewSettingsPanel {...props.view} />}
        {section === 'quickLaunch' && <QuickLaunchPanel {...props.ql} />}
        {section === 'color' && <ColorRulesPanel rules={props.color.rules} onState={props.color.onState} />}
        {section === 'shortcuts' && <ShortcutsPanel overrides={props.shortcuts.overrides} onState={props.shortcuts.onState} />}
        {section === 'about' && <AboutPanel about={about} note={note} onCheck={check} />}
      </div>
    </div>
  );
}
