/**
 * Runs `fn` once, in a task after `frames` more frames have begun: work that
 * would hold up the frame drawn now waits until it is on the screen (the web
 * view paints and composites a frame after the page's part of it is done,
 * and in the window that took until the third frame after). A page that
 * draws no frames (hidden, or without them as in unit tests) runs it after
 * `latestMs` all the same.
 */
export function afterFrames(frames: number, fn: () => void, latestMs = 250): void {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    fn();
  };
  if (typeof requestAnimationFrame === 'function') {
    const next = (left: number) => (left === 0 ? setTimeout(run, 0) : requestAnimationFrame(() => next(left - 1)));
    next(frames);
  }
  setTimeout(run, latestMs);
}
