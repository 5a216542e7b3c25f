#!/usr/bin/env bash
# The real window's first frames under Xvfb show the theme the page ends in
# and nothing of the other: every picture of the window from its map until
# the first rows are painted is read (first_frames). A picture of one colour
# (before the page draws) must be the page's own background, as the
# finished page shows it; any other must be mostly light pixels for the
# light theme and mostly dark ones for the dark. Each case has a fresh user
# folder; the desktop's colour scheme comes from GSettings, as on a desktop.
# The pictures are kept in ARTIFACT_DIR/start-theme/CASE/ as PNG.
#   start_theme.sh APP FIRST_FRAMES ARTIFACT_DIR
set -euo pipefail
app=$1 frames=$2 artifacts=$3/start-theme
if [[ ${4:-} != inner ]]; then
  exec bash "$(dirname "$0")/with_xvfb.sh" bash "$0" "$app" "$frames" "$3" inner
fi
root=$(mktemp -d "${TW_TEST_TMP:-/var/tmp}/start-theme-XXXXXX")
trap 'rm -rf "$root"' EXIT

# name, stored theme, the desktop's colour scheme, the theme shown
cases=(
  "light light default light"
  "dark dark default dark"
  "system-light system default light"
  "system-dark system prefer-dark dark"
  "light-on-dark-desktop light prefer-dark light"
)

check() {
  local name=$1 stored=$2 scheme=$3 shown=$4
  local home=$root/$name/home
  mkdir -p "$home/folder" "$root/$name/run" "$home/.local/share/com.tarnwick.app" "$home/.config/glib-2.0/settings"
  chmod 700 "$root/$name/run"
  for i in $(seq -w 1 30); do touch "$home/folder/file-$i.txt"; done
  printf '{"prefs":{"theme":"%s"},"workspace":{"layout":"one","panes":[{"path":"%s"}]}}' "$stored" "$home/folder" \
    >"$home/.local/share/com.tarnwick.app/state.json"
  printf "[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" "$scheme" >"$home/.config/glib-2.0/settings/keyfile"
  rm -rf "$artifacts/$name" && mkdir -p "$artifacts/$name"
  # Fifteen rows right of the side bar (200 px and its border): the listing is in.
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state XDG_CONFIG_HOME=$home/.config \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$root/$name/run GSETTINGS_BACKEND=keyfile \
    "$frames" --rows 15 --left 201 --out "$root/$name" -- "$app" >"$root/$name/frames.ndjson" ||
    { echo "$name: the rows were not painted"; return 1; }
  /usr/bin/python3 - "$name" "$shown" "$root/$name/frames.ndjson" "$artifacts/$name" <<'EOF'
import json, os, sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf

name, shown, log, keep = sys.argv[1:]
frames = [json.loads(line) for line in open(log) if line.strip()]
for f in frames:
    GdkPixbuf.Pixbuf.new_from_file(f["file"]).savev(os.path.join(keep, os.path.basename(f["file"])[:-4] + ".png"), "png", [], [])
page = frames[-1]["common"]
ours, theirs = ("light", "dark") if shown == "light" else ("dark", "light")
bad = []
for f in frames:
    if f["commonShare"] >= 0.99:
        if f["common"] != page:
            bad.append(f"at {f['ms']:.0f} ms all {f['common']}, not the page's {page}")
    elif f[theirs] >= 0.5 or f[ours] < 0.5:
        bad.append(f"at {f['ms']:.0f} ms {f[theirs]:.0%} {theirs} pixels")
if frames[-1][ours] < 0.5:
    bad.append(f"the page shows the {theirs} theme")
for b in bad:
    print(f"{name}: {b}")
print(f"{name}: {len(frames)} pictures, the page's background {page}" + (", the other theme seen" if bad else ""))
sys.exit(1 if bad else 0)
EOF
}

status=0
for c in "${cases[@]}"; do
  # shellcheck disable=SC2086
  check $c || status=1
done
exit $status
