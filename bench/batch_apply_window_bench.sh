#!/usr/bin/env bash
# The batch-rename dialog's Apply over 10,000 entries in the real window under
# Xvfb (batch_apply_window_probe.cpp says what is noted): from the click on
# Apply to the dialog's close, beside the renames themselves (the first to the
# last rename on the disk), each round with a fresh folder and a fresh home.
# Goal: the dialog closes at most 1 s after the last rename.
#   TW_PROBE=build/bench/batch_apply_window_probe bench/batch_apply_window_bench.sh
# Or `cmake --build build --target batch_apply_window_bench`. TW_BENCH_ROUNDS (3), TW_BENCH_COUNT (10000).
# TW_PROBE_BEFORE: the probe of another build, run beside this one in each round.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${TW_PROBE:?TW_PROBE: build/bench/batch_apply_window_probe}
before=${TW_PROBE_BEFORE:-}
rounds=${TW_BENCH_ROUNDS:-3}
count=${TW_BENCH_COUNT:-10000}
tmp=${TW_BENCH_TMP:-$here/build/bench-tmp}/batch-apply-window

mkdir -p "$tmp" && tmp=$(cd "$tmp" && pwd)  # the homes must be absolute
if [[ ${1:-} != inner ]]; then
  exec bash "$here/tests/e2e/with_xvfb.sh" dbus-run-session -- bash "$0" inner
fi

results=$tmp/results.ndjson
: >"$results"
# One round of one build: a fresh folder and home, one JSON line with its label.
round() {
  local label=$1 probe=$2 root dir home
  root=$(mktemp -d "$tmp/round-XXXXXX")
  dir=$root/files home=$root/home
  mkdir -p "$dir" "$home/run" "$home/.local/share/com.tarnwick.app" && chmod 700 "$home/run"
  (cd "$dir" && seq -f 'file-%05g.txt' 0 $((count - 1)) | xargs touch)
  printf '{"prefs":{"theme":"light","lang":"en","viewMode":"details"},"workspace":{"layout":"one","panes":[{"path":"%s"}]}}' \
    "$dir" >"$home/.local/share/com.tarnwick.app/state.json"
  local line
  line=$(HOME=$home XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state \
    XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
    timeout 600 "$probe" --dir "$dir" --count "$count" --find file --replace item 2>"$root/stderr") ||
    { echo "batch_apply_window_bench: $label round failed"; tail -20 "$root/stderr"; rm -rf "$root"; exit 1; }
  printf '{"build":"%s",%s\n' "$label" "${line#\{}" >>"$results"
  rm -rf "$root"
}
for ((r = 1; r <= rounds; r++)); do
  if [[ -n $before ]]; then round before "$before"; fi
  round this "$bin"
done

/usr/bin/python3 - "$results" "$count" <<'PY'
import json, statistics, sys, os
runs = [json.loads(l) for l in open(sys.argv[1])]
med = statistics.median
print(f"batch rename Apply in the window: {sys.argv[2]} entries; load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
builds = [b for b in ("before", "this") if any(r["build"] == b for r in runs)]
summary = {}
for b in builds:
    mine = [r for r in runs if r["build"] == b]
    print(f"{b}: {len(mine)} rounds")
    for i, r in enumerate(mine, 1):
        lists = r["lists"]
        print(f"  round {i}: click -> closed {r['clickToCloseMs']:7.0f} ms   renames on disk {r['renamesMs']:6.0f} ms"
              f" (first {r['clickToFirstRenameMs']:5.0f} ms after the click, {r['moves']} moves)   last rename -> closed {r['lastRenameToCloseMs']:6.0f} ms")
        print(f"           apply sent {r['applySent']:6.0f} ms, replied {r['applyReplied']:6.0f} ms ({r['applyBytes']} bytes);"
              f" folder events {len(r['events'])} (first {r['events'][0] if r['events'] else '-'} ms);"
              f" listings {len(lists)}" + (f" ({lists[0][0]}..{lists[-1][1]} ms)" if lists else "") + f"; new names listed {r['clickToListedMs']:6.0f} ms")
    over = [r["lastRenameToCloseMs"] for r in mine]
    summary[b] = med(over)
    print(f"  median: click -> closed {med([r['clickToCloseMs'] for r in mine]):.0f} ms, renames {med([r['renamesMs'] for r in mine]):.0f} ms,"
          f" closed after the last rename {med(over):.0f} ms (goal at most 1000 ms; worst {max(over):.0f} ms),"
          f" listings {med([len(r['lists']) for r in mine]):.0f}, new names listed {med([r['clickToListedMs'] for r in mine]):.0f} ms")
if len(summary) == 2 and summary["this"] > 0:
    print(f"closed after the last rename: before {summary['before']:.0f} ms, this {summary['this']:.0f} ms ({summary['before'] / summary['this']:.1f}x)")
PY
