// The tray-menu page: a header and the items the native side lists, drawn
// without React. It follows the system's scheme and language, not the
// user's preferences, and sizes its own window to its content.
import './theme/tokens.css';
import { resizeTrayMenu, trayMenuAction, trayMenuItems, type TrayItem } from './api/tray';
import { updateVersion } from './api/version';
import { setLang, translateKey } from './i18n/i18n';
import { onSystemSchemeChange, setLightRoot, systemPrefersDark } from './theme/scheme';

const MENU_WIDTH = 292;

function applySystem(): void {
  setLightRoot(!systemPrefersDark());
  setLang(navigator.language.toLowerCase().startsWith('zh') ? 'zh' : 'en');
}

function itemElement(item: TrayItem): HTMLElement {
  const el = document.createElement('div');
  el.className = item.danger === true ? 'item danger' : 'item';
  el.setAttribute('role', 'menuitem');
  el.dataset.action = String(item.action);
  const label = document.createElement('span');
  label.className = 'label';
  // Text, never markup: the key and its text come from outside this page.
  label.textContent = translateKey(String(item.i18nKey));
  el.appendChild(label);
  return el;
}

async function refresh(): Promise<void> {
  applySystem();
  let items: TrayItem[] = [];
  try {
    const reply = await trayMenuItems();
    if (Array.isArray(reply)) items = reply.filter((i) => typeof i === 'object' && i !== null);
  } catch (e) {
    console.error('tray_menu_items invoke failed', e);
  }
  let version = '';
  try {
    const v = await updateVersion();
    if (typeof v === 'string') version = v;
  } catch {
    // No version: the field stays empty.
  }
  const menu = document.getElementById('menu');
  const list = document.getElementById('items');
  if (!menu || !list) return;
  list.replaceChildren(...items.map(itemElement));
  const ver = document.getElementById('ver');
  if (ver) ver.textContent = version;
  // Replay the fade-in: the class comes back two frames later, after the
  // hidden state has been drawn.
  menu.classList.remove('show');
  requestAnimationFrame(() => requestAnimationFrame(() => menu.classList.add('show')));
  resizeTrayMenu(MENU_WIDTH, Math.ceil(menu.scrollHeight) + 2).catch(() => {});
}

function install(): void {
  document.getElementById('menu')?.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target.closest<HTMLElement>('[data-action]') : null;
    if (target?.dataset.action !== undefined) trayMenuAction(target.dataset.action).catch(() => {});
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') trayMenuAction('hide').catch(() => {});
  });
  onSystemSchemeChange(() => setLightRoot(!systemPrefersDark()));
  (window as unknown as { __trayMenuRefresh: () => Promise<void> }).__trayMenuRefresh = refresh;
}

install();
void refresh();
