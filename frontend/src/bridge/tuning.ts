/**
 * The page's transport and start-up tuning in one place; the native side's
 * is src/support/tuning.h, and the README's "Speed machinery" lists both.
 *
 * Beside these values: index.html asks for the stored state and the drives
 * while the script still loads (`window.__twEarly`, taken by the bridge for
 * its first calls of the same texts), and the bridge rebuilds the lists the
 * native side sends as tables (`untable`).
 */

/**
 * How long a listing asked for at start-up, before its pane exists, waits to
 * be taken by that pane's first load; later loads ask afresh. Asking as the
 * script starts, with the native side reading the folders while the page
 * loads, brought the first rows of a 20,000-entry folder from 871 to 742 ms
 * (startup_bench, beside a floor of 558 ms).
 */
export const EARLY_LISTING_MS = 10_000;

/**
 * A pane shown the first rows of its listing read ahead (the native side's
 * kHeadRows) asks for the whole listing this many frames later: asked for
 * after one frame, the whole listing's reading and layout held up the head's
 * own frame on its way to the screen. In the window with a 20,000-entry
 * folder the rows reached the screen at 520-780 ms after one frame, 440-470
 * after three (first_frames, load 5).
 */
export const HEAD_FRAMES = 3;
