import { afterEach, describe, expect, it } from 'vitest';
import { render, type Rendered } from '../test/render';
import { Icon, ICON_NAMES } from './Icon';

let view: Rendered | undefined;
afterEach(() => view?.unmount());

describe('Icon', () => {
  it('draws every icon of the set in the text colour, hidden from assistive technology', () => {
    view = render(
      <>
        {ICON_NAMES.map((n) => (
          <Icon key={n} name={n} />
        ))}
      </>,
    );
    const svgs = [...view.container.querySelectorAll('svg')];
    expect(svgs).toHaveLength(24);
    for (const svg of svgs) {
      const name = svg.dataset.icon;
      expect(svg.getAttribute('viewBox'), name).toBe('0 0 24 24');
      expect(svg.getAttribute('fill'), name).toBe('none');
      expect(svg.getAttribute('stroke'), name).toBe('currentColor');
      expect(svg.getAttribute('stroke-width'), name).toBe('2');
      expect(svg.getAttribute('stroke-linecap'), name).toBe('round');
      expect(svg.getAttribute('stroke-linejoin'), name).toBe('round');
      expect(svg.getAttribute('aria-hidden'), name).toBe('true');
      expect(svg.getAttribute('width'), name).toBe(name === 'close' ? '13' : '14');
      expect(svg.children.length, name).toBeGreaterThan(0);
    }
  });

  it('takes the size and the pane layout it is given', () => {
    view = render(
      <>
        <Icon name="folder" size={32} />
        {(['one', 'two', 'three', 'grid'] as const).map((l) => (
          <Icon key={l} name="layout" layout={l} />
        ))}
      </>,
    );
    const svgs = [...view.container.querySelectorAll('svg')];
    expect(svgs[0].getAttribute('width')).toBe('32');
    expect(svgs.slice(1).map((s) => [s.dataset.icon, s.querySelectorAll('rect').length])).toEqual([
      ['layout-one', 1],
      ['layout-two', 2],
      ['layout-three', 3],
      ['layout-grid', 4],
    ]);
  });
});
