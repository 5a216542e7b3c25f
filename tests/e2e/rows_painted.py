# Whether a screenshot of the main window shows listed rows in both panes:
# counts the bands of text lines down each half of the pane area, which
# starts LEFT pixels from the window's left edge (0 when not given: the
# whole width). A pixel line counts when some pixel differs clearly from the
# line's first one, so borders, which are uniform lines, do not count. Exit 0
# when each half has at least MIN bands.
#   rows_painted.py SHOT.png MIN [LEFT]
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


def bands(pb, left, right):
    data, stride, step = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
    count, inked, gap = 0, False, 0
    for y in range(pb.get_height()):
        row = data[y * stride + left * step : y * stride + right * step]
        r, g, b = row[0], row[1], row[2]
        ink = any(abs(row[x] - r) + abs(row[x + 1] - g) + abs(row[x + 2] - b) > 60 for x in range(0, len(row), step))
        if ink and not inked and gap >= 2:
            count += 1
        inked, gap = ink, (0 if ink else gap + 1)
    return count


if __name__ == "__main__":
    pb = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
    left = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    half = left + (pb.get_width() - left) // 2
    found = [bands(pb, left + 4, half - 16), bands(pb, half + 8, pb.get_width() - 8)]
    print(" ".join(map(str, found)))
    sys.exit(0 if min(found) >= int(sys.argv[2]) else 1)
