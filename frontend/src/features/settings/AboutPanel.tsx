// The version with the update check, the links and the licence line.
import { openUrl } from '../../api/backend';
import { translate, type TextKey } from '../../i18n/i18n';
import { Icon } from '../../ui/Icon';
import { Card, Row } from './controls';
import { ABOUT_LINKS } from './links';

export interface AboutInfo {
  version: string;
  statusText: string;
  checking: boolean;
  onCheck: () => Promise<string>;
}

/** The page's own note after a check, kept as a key so it follows the language. */
export type AboutNote = { key: TextKey; vars?: Record<string, string> } | null;

/** Runs the check and gives the note it leaves; the refreshed update state speaks for "available". */
export async function checkForUpdate(onCheck: () => Promise<string>): Promise<AboutNote> {
  const status = await onCheck();
  if (status === 'up-to-date') return { key: 'update.upToDate' };
  if (status === 'error') return { key: 'update.error', vars: { error: '' } };
  return null;
}

export function AboutPanel({ about, note, onCheck }: { about: AboutInfo; note: AboutNote; onCheck: () => void }) {
  const shown = note ? translate(note.key, note.vars) : about.statusText;
  const open = (href: string) => openUrl(href).catch((e) => console.error('link not opened', e));
  return (
    <Card title={translate('settings.group.about')}>
      <Row label={translate('settings.version')}>
        <span className="set-value about-version">
          <span className="version-text">{about.version || '—'}</span>
          <button type="button" className="btn" disabled={about.checking} onClick={onCheck}>
            {translate(about.checking ? 'update.checking' : 'update.check')}
          </button>
        </span>
      </Row>
      {shown && (
        <Row label="">
          <span className="set-value set-note">{shown}</span>
        </Row>
      )}
      {ABOUT_LINKS.map((link) => (
        <button key={link.label} type="button" className="set-row link-row" title={link.href} onClick={() => open(link.href)}>
          <span className="set-label">{translate(link.label)}</span>
          <Icon name="external" size={13} className="link-glyph" />
        </button>
      ))}
      <p className="set-license">{translate('settings.license')}</p>
    </Card>
  );
}
