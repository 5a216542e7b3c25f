#!/usr/bin/env bash
# Smoke test of the real windowed application under Xvfb: it starts, the
# page loads from the embedded assets and lists the home folder through the
# WebKit bridge (recorded as the most recent folder) in both panes, a
# screenshot of the window is kept once the rows are painted, the window
# closes and the program exits 0. Without a per-user log folder the start-up
# stops with a failure status and no log.
#   app_smoke.sh APP XWIN ARTIFACT_DIR
set -euo pipefail
app=$1 xwin=$2 artifacts=$3
if [[ ${4:-} != inner ]]; then
  # Under its own X server; the same script runs inside it.
  exec bash "$(dirname "$0")/with_xvfb.sh" bash "$0" "$app" "$xwin" "$artifacts" inner
fi
root=$(mktemp -d "${TW_TEST_TMP:-/var/tmp}/smoke-XXXXXX")
trap 'rm -rf "$root"' EXIT
export HOME=$root/home XDG_DATA_HOME=$root/home/.local/share XDG_STATE_HOME=$root/home/.local/state
export XDG_CONFIG_HOME=$root/home/.config XDG_CACHE_HOME=$root/home/.cache XDG_RUNTIME_DIR=$root/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$artifacts" && chmod 700 "$XDG_RUNTIME_DIR"
# Eight entries: the shot must show a band of text for each in both panes.
entries=(hello.txt notes.md photo.png song.mp3 archive.zip main.rs Documents Pictures)
for e in "${entries[@]}"; do
  case $e in *.*) touch "$HOME/$e" ;; *) mkdir "$HOME/$e" ;; esac
done

run() {
  "$app" >"$root/app.log" 2>&1 &
  local pid=$! state=$XDG_DATA_HOME/com.tarnwick.app/state.json
  "$xwin" wait Tarnwick 60 || { echo "no window"; cat "$root/app.log"; return 1; }
  # The listing records the folder; the workspace's save may come first.
  for _ in $(seq 1 300); do
    [[ -f $state ]] && grep -q "\"recents\":\[{\"path\":\"$HOME\"" "$state" && break
    sleep 0.2
  done
  grep -q "\"recents\":\[{\"path\":\"$HOME\"" "$state" || { echo "the page did not list the home folder"; cat "$root/app.log"; return 1; }
  # Right of the side bar (200 px and its border): each pane's toolbar and
  # column header, then one band per entry.
  local painted=0
  for _ in $(seq 1 150); do
    "$xwin" shot Tarnwick "$root/shot.png" &&
      /usr/bin/python3 "$(dirname "$0")/rows_painted.py" "$root/shot.png" $((${#entries[@]} + 2)) 201 >/dev/null &&
      { painted=1; break; }
    sleep 0.2
  done
  [[ $painted -eq 1 ]] || { echo "the rows were not painted in both panes"; cat "$root/app.log"; return 1; }
  cp "$root/shot.png" "$artifacts/app-window.png"
  # The web process starts with the window's tuning of its script engine.
  local web
  web=$(pgrep -P "$pid" -x WebKitWebProces | head -1) || true
  [[ -n $web ]] && tr '\0' '\n' <"/proc/$web/environ" | grep -qx 'JSC_useJIT=0' ||
    { echo "the web process runs without the window's engine tuning"; return 1; }
  grep -q "\"workspace\":{\"layout\":\"two\",\"panes\":\[{\"path\":\"$HOME\"},{\"path\":\"$HOME\"}\]}" "$state" ||
    { echo "the workspace of two panes was not saved"; cat "$state"; return 1; }
  "$xwin" close Tarnwick
  local status=0
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running after close"
    cat "$root/app.log"
    # Where the main thread stands, for the report.
    if command -v gdb >/dev/null; then gdb -p "$pid" -batch -ex "thread 1" -ex "bt 30" 2>/dev/null | grep -E "^#" || true; fi
    kill -9 "$pid"
    return 1
  fi
  wait "$pid" || status=$?
  [[ $status -eq 0 ]] || { echo "exit status $status"; cat "$root/app.log"; return 1; }
  grep -q "INFO tarnwick::logging: app start version=0.1.0" "$XDG_STATE_HOME"/com.tarnwick.app/logs/tarnwick.log.* ||
    { echo "no start record in the daily log"; return 1; }
  echo "window smoke test passed; screenshot: $artifacts/app-window.png"
}

# No HOME and no XDG_STATE_HOME: the log folder cannot be resolved, so the
# setup hook fails and the program ends before any log file exists.
no_log_folder() {
  local status=0
  (unset HOME XDG_STATE_HOME; cd "$root" && exec timeout 60 "$app") >"$root/nolog.log" 2>&1 || status=$?
  [[ $status -ne 0 ]] || { echo "started without a log folder"; cat "$root/nolog.log"; return 1; }
  grep -q "HOME is not set" "$root/nolog.log" || { echo "no reason given"; cat "$root/nolog.log"; return 1; }
  if find "$root" -name 'tarnwick.log*' | grep -q .; then echo "a log file was written"; return 1; fi
  echo "start-up without a log folder stopped with status $status"
}

no_log_folder
run
