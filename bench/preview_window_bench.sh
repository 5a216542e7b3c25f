#!/usr/bin/env bash
# The batch-rename dialog's live preview in the real window under Xvfb, over
# 10,000 selected entries beside 10 (preview_window_probe.cpp says what is
# timed): the preview painted after the dialog's 120 ms timer fires, and how
# long a small command waits behind a preview.
#   TW_PROBE=build/bench/preview_window_probe bench/preview_window_bench.sh
# Or `cmake --build build --target preview_window_bench`. TW_BENCH_ROUNDS (3).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${TW_PROBE:?TW_PROBE: build/bench/preview_window_probe}
frontend=${TW_FRONTEND_DIR:-$here/frontend}
rounds=${TW_BENCH_ROUNDS:-3}
tmp=${TW_BENCH_TMP:-$here/build/bench-tmp}/preview-window

if [[ ${1:-} != inner ]]; then
  mkdir -p "$tmp"
  (cd "$frontend" && node node_modules/vite/bin/vite.js build --config src/test/harness/vite.config.mjs \
    --outDir "$tmp/harness" >/dev/null)
  exec bash "$here/tests/e2e/with_xvfb.sh" dbus-run-session -- bash "$0" inner
fi

folder() {
  local dir=$tmp/$1 count=$2
  if [[ $(find "$dir" -maxdepth 1 -type f 2>/dev/null | wc -l) -ne $count ]]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && seq -f 'file-%05g.txt' 0 $((count - 1)) | xargs touch)
  fi
}
folder big 10000
folder small 10
results=$tmp/results.ndjson
: >"$results"

run() {
  local home
  home=$(mktemp -d "$tmp/home-XXXXXX")
  mkdir -p "$home/run" && chmod 700 "$home/run"
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state \
    XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
    timeout 300 "$bin" --harness "$tmp/harness" --dir "$tmp/$1" --rounds "$rounds" >>"$results" 2>"$home/stderr" ||
    { echo "preview_window_bench: the run over $1 failed"; cat "$home/stderr"; exit 1; }
  rm -rf "$home"
}
run small
run big

/usr/bin/python3 - "$results" <<'PY'
import json, statistics, sys, os
small, big = [json.loads(l) for l in open(sys.argv[1])]
med = statistics.median
def p95(xs):
    s = sorted(xs)
    return s[min(len(s) - 1, int(len(s) * 0.95))]
print(f"batch-rename preview in the window: {len(big['previewMs'])} edits per folder; load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
for r in (small, big):
    held = [h - med(r["idleMs"]) for h in r["heldMs"]]
    print(f"{r['items']:>6} items  timer -> preview painted  median {med(r['previewMs']):7.1f} ms  p95 {p95(r['previewMs']):7.1f} ms"
          f"   command behind it held  median {med(held):6.1f} ms  max {max(held):6.1f} ms  (alone {med(r['idleMs']):.1f} ms)")
    print(f"{'':>6}        timer -> reply in the page  median {med(r['repliedMs']):7.1f} ms"
          f"   -> rows changed  median {med(r['committedMs']):6.1f} ms  max {max(r['committedMs']):6.1f} ms"
          f"   a message of that size to a command that ignores it  median {med(r['floorMs']):6.1f} ms")
    assert r["rows"] == min(r["items"], 200), r["rows"]
ratio = med(big["previewMs"]) / med(small["previewMs"])
print(f"ratio preview painted, {big['items']} / {small['items']} items (median)   {ratio:6.2f}")
worst = p95(big["previewMs"])
held = max(h - med(big["idleMs"]) for h in big["heldMs"])
print(f"ratio preview painted / 150 ms, {big['items']} items (p95)       {worst / 150:6.2f}  goal <= 1: {'met' if worst <= 150 else 'NOT met'}")
print(f"ratio command held / 50 ms, {big['items']} items (max)          {held / 50:6.2f}  goal <= 1: {'met' if held <= 50 else 'NOT met'}")
PY
