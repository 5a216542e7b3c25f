// The about card's links. The addresses are the build's: each may be set by
// an environment variable when the page is built, the defaults otherwise.
import type { TextKey } from '../../i18n/i18n';

const env = import.meta.env;
const pick = (value: unknown, fallback: string) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback);

const TERMS = pick(env.VITE_TW_TERMS_URL, 'https://tarnwick.app/terms');
const PRIVACY = pick(env.VITE_TW_PRIVACY_URL, 'https://tarnwick.app/privacy');
const SUPPORT = pick(env.VITE_TW_SUPPORT_MAIL, 'support@tarnwick.app');

export interface AboutLink {
  href: string;
  label: TextKey;
}

export const ABOUT_LINKS: readonly AboutLink[] = [
  { href: TERMS, label: 'settings.links.terms' },
  { href: PRIVACY, label: 'settings.links.privacy' },
  { href: `mailto:${SUPPORT}`, label: 'settings.links.contact' },
  { href: `mailto:${SUPPORT}?subject=${encodeURIComponent('Tarnwick Report')}`, label: 'settings.links.report' },
];
