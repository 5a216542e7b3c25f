// The seven rebindable pane actions: record a new combination, reset to the default.
import { useCallback, useEffect, useRef, useState } from 'react';
import { shortcutsSet } from '../../api/settings';
import type { SettingsPageProps } from './types';
import { translate, type TextKey } from '../../i18n/i18n';
import { comboFromEvent, effectiveShortcuts, type ShortcutAction, type Shortcuts } from '../../lib/shortcuts';
import { Card, ErrorNote, noteOf } from './controls';

const ACTIONS: readonly [ShortcutAction, TextKey][] = [
  ['rename', 'sc.rename'],
  ['refresh', 'sc.refresh'],
  ['goUp', 'sc.goUp'],
  ['copy', 'sc.copy'],
  ['cut', 'sc.cut'],
  ['paste', 'sc.paste'],
  ['selectAll', 'sc.selectAll'],
];
const LABELS = Object.fromEntries(ACTIONS) as Record<ShortcutAction, TextKey>;

/** The first other action already bound to combo, in row order. */
export function conflictOf(bindings: Shortcuts, action: ShortcutAction, combo: string): ShortcutAction | null {
  for (const [other] of ACTIONS) if (other !== action && bindings[other] === combo) return other;
  return null;
}

export type ShortcutsPanelProps = SettingsPageProps['shortcuts'];

export function ShortcutsPanel({ overrides, onState }: ShortcutsPanelProps) {
  const [recording, setRecording] = useState<ShortcutAction | null>(null);
  const [error, setError] = useState('');
  const bindings = effectiveShortcuts(overrides);
  const latest = useRef({ bindings, onState });
  latest.current = { bindings, onState };

  const set = useCallback(
    (action: ShortcutAction, combo: string | null) =>
      shortcutsSet(action, combo).then(
        (s) => {
          setError('');
          latest.current.onState(s);
        },
        (e) => setError(noteOf(e)),
      ),
    [],
  );

  // While recording, every key goes here first: the window's capture phase
  // runs before the panes and the rest of the page see the key.
  useEffect(() => {
    if (!recording) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape') return setRecording(null);
      const combo = comboFromEvent(e);
      if (combo === null) return;
      setRecording(null);
      const other = conflictOf(latest.current.bindings, recording, combo);
      if (other) setError(translate('sc.conflict', { combo, action: translate(LABELS[other]) }));
      else void set(recording, combo);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [recording, set]);

  return (
    <Card title={translate('settings.group.shortcuts')}>
      <p className="set-note">{translate('sc.hint')}</p>
      {ACTIONS.map(([action, key]) => {
        const on = recording === action;
        return (
          <div key={action} className="set-row sc-row">
            <span className="set-label">{translate(key)}</span>
            <span className="set-actions">
              <button
                type="button"
                className={on ? 'kbd-btn recording' : 'kbd-btn'}
                aria-label={translate(key)}
                onClick={() => {
                  setError('');
                  setRecording(on ? null : action);
                }}
              >
                {on ? translate('sc.recording') : bindings[action]}
              </button>
              {Object.prototype.hasOwnProperty.call(overrides, action) && (
                <button type="button" className="btn" title={translate('sc.reset')} onClick={() => void set(action, null)}>
                  {translate('sc.reset')}
                </button>
              )}
            </span>
          </div>
        );
      })}
      <ErrorNote text={error} />
      <p className="set-note">{translate('sc.tcNote')}</p>
    </Card>
  );
}
