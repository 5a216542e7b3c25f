#!/usr/bin/env bash
# Tooltips of the real window under Xvfb (window_tooltips.js says what is
# checked): the application started by tooltip_probe, which moves the pointer
# and clicks through XTest and reads the tooltips GTK shows. Two rounds, each
# with a fresh home: English at 960 px, Chinese at 640 px. The pictures of
# each step go to ARTIFACT_DIR as tooltip-*.png.
#   window_tooltips.sh PROBE ARTIFACT_DIR
set -euo pipefail
probe=$1 artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${3:-} != inner ]]; then
  exec bash "$here/with_xvfb.sh" dbus-run-session -- bash "$0" "$probe" "$artifacts" inner
fi
root=$(mktemp -d "${TW_TEST_TMP:-/var/tmp}/tooltips-XXXXXX")
trap 'rm -rf "$root"' EXIT
source "$here/lib/window_home.sh"
mkdir -p "$artifacts" "$root/files"
for e in notes.md photo.png song.mp3 Documents; do
  case $e in *.*) touch "$root/files/$e" ;; *) mkdir "$root/files/$e" ;; esac
done

round() {
  local lang=$1 home=$root/home-$1
  window_home "$home"
  printf '{"prefs":{"theme":"light","lang":"%s","viewMode":"details"},"workspace":{"layout":"two","panes":[{"path":"%s"},{"path":"%s"}]}}' \
    "$lang" "$root/files" "$root/files" >"$XDG_DATA_HOME/com.tarnwick.app/state.json"
  local out status=0
  out=$(timeout 240 "$probe" "$here/window_tooltips.js" "$artifacts" 2>"$home/stderr") || status=$?
  echo "$lang: $out"
  if [[ $status -ne 0 ]]; then
    echo "window_tooltips: the $lang round failed ($status)"
    tail -30 "$home/stderr"
    return 1
  fi
}
round en
round zh
