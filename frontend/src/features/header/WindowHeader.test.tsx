import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, type Rendered } from '../../test/render';
import { headerLabels, isMacOS, WindowHeader } from './WindowHeader';

describe('the window header', () => {
  it.each([
    ['zh', ['最小化', '最大化', '还原', '关闭']],
    ['en', ['Minimize', 'Maximize', 'Restore', 'Close']],
    ['de', ['Minimieren', 'Maximieren', 'Wiederherstellen', 'Schließen']],
    ['ja', ['最小化', '最大化', '元に戻す', '閉じる']],
    ['es', ['Minimizar', 'Maximizar', 'Restaurar', 'Cerrar']],
    ['fr', ['Minimize', 'Maximize', 'Restore', 'Close']],
    ['toString', ['Minimize', 'Maximize', 'Restore', 'Close']],
  ])('labels its buttons in %s', (lang, labels) => {
    const t = headerLabels(lang);
    expect([t.minimize, t.maximize, t.restore, t.close]).toEqual(labels);
  });

  it.each([
    [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', maxTouchPoints: 0 }, true],
    [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', maxTouchPoints: 5 }, false],
    [{ userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', maxTouchPoints: 0 }, false],
  ])('tells macOS from %o: %s', (nav, mac) => {
    expect(isMacOS(nav)).toBe(mac);
  });

  let view: Rendered | undefined;
  afterEach(() => {
    view?.unmount();
    view = undefined;
    vi.restoreAllMocks();
  });

  it('draws its own buttons here, restore while maximised, each calling its handler; on macOS none', () => {
    const on = { onMinimize: vi.fn(), onMaximize: vi.fn(), onClose: vi.fn() };
    view = render(<WindowHeader title="Tarnwick" lang="de" maximized {...on} />);
    const header = view.container.querySelector('header.vrk-winheader')!;
    expect(header.getAttribute('data-macos')).toBeNull();
    const buttons = [...header.querySelectorAll<HTMLButtonElement>('.vrk-winheader-btn')];
    expect(buttons.map((b) => [b.title, b.getAttribute('aria-label')])).toEqual([
      ['Minimieren', 'Minimieren'],
      ['Wiederherstellen', 'Wiederherstellen'],
      ['Schließen', 'Schließen'],
    ]);
    act(() => buttons.forEach((b) => b.click()));
    expect([on.onMinimize, on.onMaximize, on.onClose].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    expect(buttons[2].classList.contains('vrk-winheader-close')).toBe(true);
    view.rerender(<WindowHeader title="Tarnwick" lang="de" maximized={false} {...on} />);
    expect(header.querySelectorAll('.vrk-winheader-btn')[1].getAttribute('title')).toBe('Maximieren');
    view.unmount();

    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)');
    view = render(<WindowHeader title="Tarnwick" lang="en" maximized={false} {...on} />);
    expect(view.container.querySelector('header')!.getAttribute('data-macos')).toBe('true');
    expect(view.container.querySelector('.vrk-winheader-brand')!.textContent).toBe('Tarnwick');
    expect(view.container.querySelectorAll('.vrk-winheader-btn')).toHaveLength(0);
  });
});
