#!/usr/bin/env bash
# Where the windowed application's first rows of a 20,000-entry folder go
# (startup_timeline.cpp says what is noted), a run at a time under one Xvfb,
# each with a home of its own; then the medians. Times in ms from the
# program's start. The start-up benchmark's folder is used (made if missing).
#   TW_TIMELINE=build/bench/startup_timeline bench/startup_timeline.sh
# Or `cmake --build build --target startup_timeline_bench`. TW_BENCH_ROUNDS (5).
# TW_TIMELINE_READS=1 lists, run by run, the layouts the page's script forced
# (reads of an element's layout over 1 ms) and where in the bundle they are.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${TW_TIMELINE:?TW_TIMELINE: build/bench/startup_timeline}
rounds=${TW_BENCH_ROUNDS:-5}
tmp=${TW_BENCH_TMP:-$here/build/bench-tmp}/startup

if [[ ${1:-} != inner ]]; then
  mkdir -p "$tmp"
  exec bash "$here/tests/e2e/with_xvfb.sh" dbus-run-session -- bash "$0" inner
fi

big=$(cd "$tmp" && pwd)/big
if [[ $(find "$big" -maxdepth 1 -type f 2>/dev/null | wc -l) -ne 20000 ]]; then
  rm -rf "$big" && mkdir -p "$big"
  (cd "$big" && seq -f 'file-%05g.txt' 0 19999 | xargs touch)
fi
results=$tmp/timeline.ndjson
: >"$results"
for ((r = 1; r <= rounds; r++)); do
  home=$(mktemp -d "$tmp/home-XXXXXX")
  mkdir -p "$home/run" "$home/.local/share/com.tarnwick.app"
  chmod 700 "$home/run"
  printf '{"workspace":{"layout":"one","panes":[{"path":"%s"}]}}' "$big" >"$home/.local/share/com.tarnwick.app/state.json"
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state \
    XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
    timeout 120 "$bin" >>"$results" 2>"$home/stderr" || { echo "run $r failed:"; tail -5 "$home/stderr"; }
  rm -rf "$home"
done

/usr/bin/python3 - "$results" <<'PY'
import json, statistics, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
# The steps of the first rows, each as ms from the program's start.
steps = [("navigation started", lambda p: p["origin"])]
for name in ["state_get_cmd", "list_drives_cmd", "list_dir_cmd"]:
    steps.append((f"{name} sent", lambda p, n=name: next((c["sent"] for c in p["calls"] if c["name"] == n), None)))
    steps.append((f"{name} answered", lambda p, n=name: next((c.get("replied") for c in p["calls"] if c["name"] == n), None)))
steps += [("the page's scripts run", lambda p: p.get("scriptsDone")), ("the page's first render", lambda p: p.get("firstRender")),
          ("15 rows in the page", lambda p: p.get("rows")), ("the frame after them drawn", lambda p: p.get("painted"))]
table = []
for run in runs:
    p = run["page"]
    row = []
    for _, f in steps:
        v = f(p)
        row.append(None if v is None else v - run["startMs"])
    table.append(row)
    if p.get("timedOut"):
        print("a run saw no rows within 30 s")
print(f"{'':34}" + "".join(f"{'run ' + str(i + 1):>9}" for i in range(len(table))) + f"{'median':>9}")
for i, (label, _) in enumerate(steps):
    vals = [row[i] for row in table]
    known = [v for v in vals if v is not None]
    cells = "".join(f"{'—' if v is None else f'{v:.0f}':>9}" for v in vals)
    print(f"{label:34}{cells}{(f'{statistics.median(known):.0f}' if known else '—'):>9}")
names = []
for r in runs:
    for n, _ in r["page"].get("marks", []):
        if n not in names: names.append(n)
for n in names:
    vals = [next((t - r["startMs"] for m, t in r["page"].get("marks", []) if m == n), None) for r in runs]
    known = [v for v in vals if v is not None]
    cells = "".join(f"{'—' if v is None else f'{v:.0f}':>9}" for v in vals)
    print(f"{'mark ' + n:34}{cells}{(f'{statistics.median(known):.0f}' if known else '—'):>9}")
sizes = [next((c.get("length", -1) for c in r["page"]["calls"] if c["name"] == "list_dir_cmd"), -1) for r in runs]
print(f"list_dir_cmd reply: {max(sizes)} characters")
for i, r in enumerate(runs):
    reads = r["page"].get("reads")
    if not reads: continue
    print(f"run {i + 1}: layouts forced by script (ms from exec, ms taken, read, element, callers)")
    for x in reads:
        print(f"  {x['at'] - r['startMs']:7.0f} {x['took']:5.0f}  {x['what']:24} {x['el'][:24]:24} {' < '.join(x['callers'])}")
PY
