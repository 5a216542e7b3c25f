// The tray-menu page: for now its header with the product name and version.
import './shared/tokens.css';
import { invoke } from './shared/bridge';
import { setLang } from './shared/i18n';

async function refresh(): Promise<void> {
  document.documentElement.classList.toggle('light', !matchMedia('(prefers-color-scheme: dark)').matches);
  setLang(navigator.language.toLowerCase().startsWith('zh') ? 'zh' : 'en');
  let version = '';
  try {
    const v = await invoke<string>('update_version');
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
