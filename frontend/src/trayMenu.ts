// The tray-menu page: for now its header with the product name and version.
import './theme/tokens.css';
import { updateVersion } from './api/version';
import { setLang } from './i18n/i18n';

async function refresh(): Promise<void> {
  document.documentElement.classList.toggle('light', !matchMedia('(prefers-color-scheme: dark)').matches);
  setLang(navigator.language.toLowerCase().startsWith('zh') ? 'zh' : 'en');
  let version = '';
  try {
    const v = await updateVersion();
    if (typeof v === 'string') version = v;
  } catch {
    // No version: the field stays empty.
  }
  const ver = document.getElementById('ver');
  if (ver) ver.textContent = version;
  document.getElementById('menu')?.classList.add('show');
}

(window as unknown as { __trayMenuRefresh: () => Promise<void> }).__trayMenuRefresh = refresh;
void refresh();
