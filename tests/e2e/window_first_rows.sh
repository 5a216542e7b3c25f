#!/usr/bin/env bash
# The real window's first rows of a folder larger than a screenful, under
# Xvfb (window_first_rows.js says what is checked), run by tooltip_probe;
# then the folder is the most recent one, as the listing records it.
#   window_first_rows.sh PROBE ARTIFACT_DIR
set -euo pipefail
probe=$1 artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${3:-} != inner ]]; then
  exec bash "$here/with_xvfb.sh" dbus-run-session -- bash "$0" "$probe" "$artifacts" inner
fi
root=$(mktemp -d "${TW_TEST_TMP:-/var/tmp}/first-rows-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$artifacts" "$root/files"
(cd "$root/files" && seq -f 'f-%04g.txt' 0 599 | xargs touch)
source "$here/lib/window_home.sh"
window_home "$root/home"
state=$XDG_DATA_HOME/com.tarnwick.app/state.json
printf '{"prefs":{"theme":"light","lang":"en","viewMode":"details"},"workspace":{"layout":"one","panes":[{"path":"%s"}]}}' \
  "$root/files" >"$state"
status=0
out=$(timeout 240 "$probe" "$here/window_first_rows.js" "$artifacts" 2>"$root/stderr") || status=$?
echo "$out"
if [[ $status -ne 0 ]]; then
  echo "window_first_rows: failed ($status)"
  tail -30 "$root/stderr"
  exit 1
fi
grep -q "\"recents\":\[{\"path\":\"$root/files\"" "$state" || { echo "the folder was not recorded"; cat "$state"; exit 1; }
