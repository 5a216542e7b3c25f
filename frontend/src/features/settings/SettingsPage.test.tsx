import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '../../i18n/i18n';
import { installDialogPolyfill } from '../../test/dialog';
import type { FakeTransport } from '../../test/fakeTransport';
import { settle, type Rendered } from '../../test/render';
import { $, $$, button, click, fakeBackend, mount, pageProps, texts } from '../../test/settings';
import { SettingsPage } from '.';
import { ABOUT_LINKS } from './links';

beforeAll(installDialogPolyfill);

let fake: FakeTransport;
let view: Rendered | undefined;
beforeEach(() => {
  fake = fakeBackend({
    template_list_cmd: async () => ({ dir: '/data/templates', items: [] }),
    open_path_cmd: async () => {
      throw { code: 'io', message: 'shell open not supported on this platform' };
    },
    open_url_cmd: async () => {
      throw { code: 'io', message: 'shell open not supported on this platform' };
    },
  });
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  fake.uninstall();
  setLang('en');
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const root = () => view!.container;
const card = () => $(root(), '.set-card');
const seg = (label: string) => $(root(), `.seg[aria-label="${label}"]`);
const chosen = (label: string) => texts(seg(label), '.seg-btn.on');

describe('the page frame', () => {
  it('lists the six sections in order, starts on General, and shows the chosen card', async () => {
    view = await mount(<SettingsPage {...pageProps()} />);
    expect(texts(root(), '.set-nav-item')).toEqual(['General', 'View', 'Quick Launch', 'Coloring', 'Shortcuts', 'About']);
    expect(texts(root(), '.set-nav-item.active')).toEqual(['General']);
    expect($(root(), '.set-title').textContent).toBe('Preferences');
    expect($(root(), '.set-back').textContent).toBe(' Back');
    expect($(root(), '.set-back svg').getAttribute('data-icon')).toBe('back');
    expect($(root(), '.set-group-title').textContent).toBe('General');
    for (const [i, title] of ['General', 'View', 'Quick Launch', 'Coloring', 'Shortcuts', 'About'].entries()) {
      await click($$(root(), '.set-nav-item')[i]);
      expect($$(root(), '.set-card')).toHaveLength(1);
      expect($(root(), '.set-group-title').textContent).toBe(title);
      expect(texts(root(), '.set-nav-item.active')).toEqual([title]);
    }
  });

  it('Back calls the shell; a page made anew starts on General with no note', async () => {
    const onBack = vi.fn();
    const props = pageProps({ onBack });
    view = await mount(<SettingsPage {...props} />);
    await click(button(root(), 'About'));
    await click(button(root(), 'Check for updates'));
    expect($(root(), '.set-note').textContent).toBe('You are up to date');
    await click($(root(), '.set-back'));
    expect(onBack).toHaveBeenCalledTimes(1);
    view.unmount();
    view = await mount(<SettingsPage {...props} />);
    expect(texts(root(), '.set-nav-item.active')).toEqual(['General']);
    await click(button(root(), 'About'));
    expect($$(root(), '.set-note')).toHaveLength(0);
  });

  it('follows the language at render time', async () => {
    setLang('zh');
    view = await mount(<SettingsPage {...pageProps({ lang: 'zh' })} />);
    expect(texts(root(), '.set-nav-item')).toEqual(['通用', '视图', '快捷启动', '着色', '快捷键', '关于']);
    expect($(root(), '.set-title').textContent).toBe('首选项');
    expect(texts(card(), '.set-label')[0]).toBe('外观主题');
  });
});

describe('the general card', () => {
  it('each choice is sent as a one-key patch, the chosen one again as well', async () => {
    const onPrefs = vi.fn();
    view = await mount(<SettingsPage {...pageProps({ theme: 'dark', lang: 'en', keymap: 'tc', onPrefs })} />);
    expect(texts(seg('Theme'), '.seg-btn')).toEqual(['System', 'Light', 'Dark']);
    expect(chosen('Theme')).toEqual(['Dark']);
    expect(texts(seg('Language'), '.seg-btn')).toEqual(['English', '中文']);
    expect(chosen('Language')).toEqual(['English']);
    expect(texts(seg('Keyboard scheme'), '.seg-btn')).toEqual(['Explorer', 'Total Commander']);
    expect(chosen('Keyboard scheme')).toEqual(['Total Commander']);
    expect($$(seg('Theme'), '[role="radio"]').map((b) => b.getAttribute('aria-checked'))).toEqual(['false', 'false', 'true']);

    await click(button(seg('Theme'), 'Dark'));
    await click(button(seg('Theme'), 'Light'));
    await click(button(seg('Language'), '中文'));
    await click(button(seg('Keyboard scheme'), 'Explorer'));
    expect(onPrefs.mock.calls.map((c) => c[0])).toEqual([{ theme: 'dark' }, { theme: 'light' }, { lang: 'zh' }, { keymap: 'explorer' }]);
    // The page sends nothing itself: the shell's change does.
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ['auto', true, 'System', 'Theme (Dark)'],
    ['system', false, 'System', 'Theme (Light)'],
    ['', true, 'System', 'Theme (Dark)'],
    ['light', true, 'Light', 'Theme (Light)'],
    ['dark', false, 'Dark', 'Theme (Dark)'],
  ])('a stored theme %j with the system dark=%s shows %s and the tooltip %j', async (theme, dark, on, tip) => {
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: dark && q.includes('dark'), addEventListener() {}, removeEventListener() {} }));
    view = await mount(<SettingsPage {...pageProps({ theme })} />);
    expect(chosen('Theme')).toEqual([on]);
    expect(seg('Theme').title).toBe(tip);
  });

  it('the tooltip follows a change of the system scheme', async () => {
    let dark = false;
    const listeners: Array<() => void> = [];
    vi.stubGlobal('matchMedia', () => ({
      get matches() {
        return dark;
      },
      addEventListener: (_: string, h: () => void) => listeners.push(h),
      removeEventListener() {},
    }));
    view = await mount(<SettingsPage {...pageProps({ theme: 'system' })} />);
    expect(seg('Theme').title).toBe('Theme (Light)');
    dark = true;
    act(() => listeners.forEach((h) => h()));
    expect(seg('Theme').title).toBe('Theme (Dark)');
  });

  it('the templates row asks for the folder, then opens it revealed; a failure shows nothing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    view = await mount(<SettingsPage {...pageProps()} />);
    const row = $(card(), '.tpl-row');
    expect($(row, '.set-label').textContent).toBe(
      'New from TemplateTemplates folder: %APPDATA%\\tarnwick\\templates (each file is a template)',
    );
    expect($(row, '.tpl-hint').textContent).toContain('%APPDATA%\\tarnwick\\templates');
    await click(button(row, 'Open Templates Folder'));
    await settle();
    expect(fake.calls).toEqual([
      { cmd: 'template_list_cmd', args: {} },
      { cmd: 'open_path_cmd', args: { path: '/data/templates', reveal: true } },
    ]);
    expect(logged).toHaveBeenCalled();
    expect($$(root(), '.set-error')).toHaveLength(0);
  });
});

describe('the about card', () => {
  function withCheck(results: Array<string | Error>) {
    const onCheck = vi.fn(async () => {
      const r = results.shift();
      if (r instanceof Error) throw r;
      return r ?? 'up-to-date';
    });
    return onCheck;
  }
  const note = () => $$(card(), '.set-note').map((e) => e.textContent);

  it('shows the version, or a dash while it is not known, and the button while a check runs', async () => {
    const props = pageProps();
    view = await mount(<SettingsPage {...props} about={{ ...props.about, version: '' }} />);
    await click(button(root(), 'About'));
    expect($(card(), '.version-text').textContent).toBe('—');
    view.rerender(<SettingsPage {...props} about={{ ...props.about, version: '0.1.0', checking: true }} />);
    expect($(card(), '.version-text').textContent).toBe('0.1.0');
    expect(button(card(), 'Checking…').disabled).toBe(true);
    view.rerender(<SettingsPage {...props} />);
    expect(button(card(), 'Check for updates').disabled).toBe(false);
    expect($(card(), '.set-license').textContent).toBe('Tarnwick is provided as is, without warranty of any kind.');
  });

  it('a check leaves its note: up to date, the failure text with an empty error, or the status text', async () => {
    const onCheck = withCheck(['up-to-date', 'error', 'available', new Error('boom')]);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const props = pageProps();
    const about = { ...props.about, onCheck, statusText: '' };
    view = await mount(<SettingsPage {...props} about={about} />);
    await click(button(root(), 'About'));
    expect(note()).toEqual([]);
    await click(button(card(), 'Check for updates'));
    expect(note()).toEqual(['You are up to date']);
    expect($(card(), '.set-note').className).toBe('set-value set-note');
    await click(button(card(), 'Check for updates'));
    expect(note()).toEqual(['Update failed ()']);
    // "available": the page's note stays empty and the refreshed status shows.
    await click(button(card(), 'Check for updates'));
    expect(note()).toEqual([]);
    view.rerender(<SettingsPage {...props} about={{ ...about, statusText: 'Update available: 0.2.0' }} />);
    expect(note()).toEqual(['Update available: 0.2.0']);
    // A rejected check shows nothing of its own.
    await click(button(card(), 'Check for updates'));
    expect(note()).toEqual(['Update available: 0.2.0']);
    expect(logged).toHaveBeenCalled();
    expect(onCheck).toHaveBeenCalledTimes(4);
  });

  it('a new check clears the pending note first; the note follows the language', async () => {
    let finish: (s: string) => void = () => {};
    const onCheck = vi
      .fn()
      .mockResolvedValueOnce('up-to-date')
      .mockImplementationOnce(() => new Promise<string>((r) => (finish = r)));
    const props = pageProps();
    view = await mount(<SettingsPage {...props} about={{ ...props.about, onCheck }} />);
    await click(button(root(), 'About'));
    await click(button(card(), 'Check for updates'));
    expect(note()).toEqual(['You are up to date']);
    act(() => setLang('zh'));
    view.rerender(<SettingsPage {...props} lang="zh" about={{ ...props.about, onCheck }} />);
    expect(note()).toEqual(['已是最新版本']);
    await click(button(card(), '检查更新'));
    expect(note()).toEqual([]);
    await act(async () => finish('error'));
    await settle();
    expect(note()).toEqual(['更新失败 ']);
  });

  it('four link rows, each a button with its address as tooltip that asks the shell to open it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    view = await mount(<SettingsPage {...pageProps()} />);
    await click(button(root(), 'About'));
    const rows = $$(card(), 'button.set-row.link-row');
    expect(rows.map((r) => r.textContent)).toEqual(['Terms of Service', 'Privacy Policy', 'Contact Us', 'Report an Issue']);
    expect(rows.map((r) => r.title)).toEqual(ABOUT_LINKS.map((l) => l.href));
    expect(rows.every((r) => r.querySelector('svg.link-glyph[width="13"]'))).toBe(true);
    for (const r of rows) await click(r);
    expect(fake.argsOf('open_url_cmd')).toEqual(ABOUT_LINKS.map((l) => ({ url: l.href })));
    expect(ABOUT_LINKS[3].href).toMatch(/^mailto:[^?]+\?subject=Tarnwick%20Report$/);
    expect(ABOUT_LINKS[2].href).toBe(ABOUT_LINKS[3].href.split('?')[0]);
  });
});
