// Where a menu opened at a point goes so that all of it is inside the window.

export interface MenuPlaceInput {
  /** The point the menu opens at. */
  x: number;
  y: number;
  /** The menu's own size. */
  width: number;
  height: number;
  /** The window's inner size. */
  viewWidth: number;
  viewHeight: number;
}

/**
 * The menu's top-left corner: right of and below the point when it fits
 * there; to the left or above the point when it would cross that edge; and
 * against the window's edge when it fits on neither side.
 */
export function placeMenu({ x, y, width, height, viewWidth, viewHeight }: MenuPlaceInput): { left: number; top: number } {
  const axis = (at: number, size: number, view: number) => {
    if (at + size <= view) return Math.max(0, at);
    if (at - size >= 0) return at - size;
    return Math.max(0, view - size);
  };
  return { left: axis(x, width, viewWidth), top: axis(y, height, viewHeight) };
}
