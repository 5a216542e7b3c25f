import { afterEach, describe, expect, it } from 'vitest';
import { TooltipWatch, installTooltipWatch, titledAt } from './tooltips';

function setup(html: string) {
  document.body.innerHTML = html;
  let under: Element | null = null;
  let frames: (() => void)[] = [];
  const drops: number[] = [];
  const watch = new TooltipWatch({
    elementAt: () => under,
    drop: () => drops.push(drops.length),
    nextFrame: (fn) => frames.push(fn),
  });
  const point = (sel: string | null) => {
    under = sel ? document.querySelector(sel) : null;
    watch.moved(10, 10, under);
  };
  const cover = (sel: string | null) => {
    under = sel ? document.querySelector(sel) : null;
  };
  const frame = () => {
    const run = frames;
    frames = [];
    run.forEach((f) => f());
  };
  return { watch, point, cover, frame, drops, pendingFrames: () => frames.length };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('the tooltip watch', () => {
  it('takes the nearest titled element as the tooltip’s', () => {
    document.body.innerHTML = '<button title="Go"><svg><path id="p"/></svg></button><span id="bare"></span>';
    expect(titledAt(document.getElementById('p'))?.getAttribute('title')).toBe('Go');
    expect(titledAt(document.getElementById('bare'))).toBeNull();
    expect(titledAt(null)).toBeNull();
  });

  it('drops the tooltip when its control is covered, removed or retitled under a still pointer', () => {
    const t = setup('<button id="a" title="Settings"></button><div id="page"></div>');
    t.point('#a');
    t.watch.changed();
    t.frame();
    expect(t.drops).toHaveLength(0);

    // A dialog over it: another element under the pointer.
    t.cover('#page');
    t.watch.changed();
    t.frame();
    expect(t.drops).toHaveLength(1);

    // Retitled in place.
    t.point('#a');
    document.getElementById('a')!.setAttribute('title', 'Icon view');
    t.watch.changed();
    t.frame();
    expect(t.drops).toHaveLength(2);

    // Removed, while the test's hit test still names it.
    t.point('#a');
    document.getElementById('a')!.remove();
    t.watch.changed();
    t.frame();
    expect(t.drops).toHaveLength(3);
  });

  it('checks once a frame however many changes come, and not at all with no titled element under the pointer', () => {
    const t = setup('<button id="a" title="Sync"></button><p id="plain"></p>');
    t.point('#plain');
    t.watch.changed();
    expect(t.pendingFrames()).toBe(0);
    t.point('#a');
    for (let i = 0; i < 5; i++) t.watch.changed();
    expect(t.pendingFrames()).toBe(1);
    t.cover(null);
    t.frame();
    expect(t.drops).toHaveLength(1);
    // Dropped once; later changes wait for the next move over a titled element.
    t.watch.changed();
    expect(t.pendingFrames()).toBe(0);
  });

  it('drops it on a press only while a titled element is under the pointer', () => {
    const t = setup('<button id="a" title="Sync"></button><p id="plain"></p>');
    t.point('#plain');
    t.watch.pressed();
    expect(t.drops).toHaveLength(0);
    t.point('#a');
    t.watch.pressed();
    t.watch.pressed();
    expect(t.drops).toHaveLength(1);
  });

  it('drops the tooltip through the function it is given, once a key is pressed over a titled element', () => {
    const posted: string[] = [];
    document.body.innerHTML = '<button title="Settings">S</button>';
    const button = document.querySelector('button')!;
    const listeners: Record<string, EventListener> = {};
    const host = Object.assign(Object.create(window) as Window, {
      document,
      requestAnimationFrame: (fn: FrameRequestCallback) => setTimeout(fn, 0),
      addEventListener: (type: string, fn: EventListener) => {
        listeners[type] = fn;
      },
    });
    installTooltipWatch(() => posted.push('drop'), host);
    listeners.pointermove({ clientX: 1, clientY: 1, target: button } as unknown as Event);
    listeners.keydown({} as Event);
    expect(posted).toEqual(['drop']);
  });
});
