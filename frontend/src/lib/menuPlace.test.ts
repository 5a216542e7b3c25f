import { describe, expect, it } from 'vitest';
import { placeMenu } from './menuPlace';

const view = { viewWidth: 640, viewHeight: 420 };
const menu = { width: 190, height: 150 };

describe('placeMenu', () => {
  it.each([
    ['room right and below', 100, 100, 100, 100],
    ['exactly at the edges', 450, 270, 450, 270],
    ['near the bottom: up', 100, 400, 100, 250],
    ['near the right: left', 600, 100, 410, 100],
    ['in the corner: up and left', 630, 410, 440, 260],
    ['a negative point is held at the edge', -5, -5, 0, 0],
  ])('%s', (_, x, y, left, top) => {
    expect(placeMenu({ x, y, ...menu, ...view })).toEqual({ left, top });
  });

  it('a menu larger than the window on one side either way is set against the far edge', () => {
    expect(placeMenu({ x: 10, y: 200, width: 190, height: 300, ...view })).toEqual({ left: 10, top: 120 });
    expect(placeMenu({ x: 10, y: 200, width: 190, height: 500, ...view })).toEqual({ left: 10, top: 0 });
  });
});
