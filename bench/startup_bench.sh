#!/usr/bin/env bash
# The windowed application's start-up and memory beside two file managers a
# user of this desktop would reach for, thunar and pcmanfm (installed from
# Debian here when missing), all on one 20,000-entry folder under one Xvfb,
# interleaved round by round:
#   - exec → first top-level window mapped (all three);
#   - exec → first rows of the folder painted (Tarnwick);
#   - resident (RSS) and proportional (PSS) memory of the whole process tree
#     3 s after exec, and again after the list was scrolled to its end.
# Beside them the floor: the same window and web view with the same settings
# (window_floor) showing an empty page and a static table of 40 rows.
# Then the size of what the page's first paint loads (Brotli, as embedded).
#   TW_APP=build/app/tarnwick TW_PROBE=build/bench/startup_probe TW_FLOOR=build/bench/window_floor bench/startup_bench.sh
# Or `cmake --build build --target startup_bench`. TW_BENCH_ROUNDS (5).
# TW_APP_BEFORE=PROGRAM runs another build of the application in every round
# too ("Tarnwick before"), for a change measured against the one before it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app=${TW_APP:?TW_APP: the windowed application}
probe=${TW_PROBE:?TW_PROBE: build/bench/startup_probe}
floor=${TW_FLOOR:?TW_FLOOR: build/bench/window_floor}
before=${TW_APP_BEFORE:-}
rounds=${TW_BENCH_ROUNDS:-5}
tmp=${TW_BENCH_TMP:-$here/build/bench-tmp}/startup

if [[ ${1:-} != inner ]]; then
  need=()
  for pkg in thunar pcmanfm; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
  done
  if ((${#need[@]})); then
    echo "startup_bench: installing ${need[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
  mkdir -p "$tmp"
  # One session bus for every program, as a desktop has.
  exec bash "$here/tests/e2e/with_xvfb.sh" dbus-run-session -- bash "$0" inner
fi

big=$tmp/big
if [[ $(find "$big" -maxdepth 1 -type f 2>/dev/null | wc -l) -ne 20000 ]]; then
  rm -rf "$big" && mkdir -p "$big"
  (cd "$big" && seq -f 'file-%05g.txt' 0 19999 | xargs touch)
fi
results=$tmp/results.ndjson
: >"$results"

# Wheel clicks enough to scroll 20,000 rows to the end in each program.
wheel=9000

run() {
  local name=$1
  shift
  local home
  home=$(mktemp -d "$tmp/home-XXXXXX")
  mkdir -p "$home/run" "$home/.local/share/com.tarnwick.app"
  chmod 700 "$home/run"
  printf '{"workspace":{"layout":"one","panes":[{"path":"%s"}]}}' "$big" >"$home/.local/share/com.tarnwick.app/state.json"
  local line
  line=$(HOME=$home XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state \
    XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
    "$probe" --settle 3000 --wheel "$wheel" "$@" 2>/dev/null) || line='{"failed":true}'
  printf '{"program":"%s",%s\n' "$name" "${line#\{}" >>"$results"
  rm -rf "$home"
}

for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds"
  # The rows are counted right of the side bar (200 px and its border).
  run Tarnwick --rows 15 --left 201 -- "$app"
  [[ -z $before ]] || run "Tarnwick before" --rows 15 --left 201 -- "$before"
  run thunar --left 300 -- thunar "$big"
  run pcmanfm --left 300 -- pcmanfm "$big"
  run "floor (empty)" -- "$floor" --page empty
  run "floor (table)" --rows 15 --left 201 -- "$floor" --page table
done

/usr/bin/python3 - "$results" "$here/frontend/dist" <<'PY'
import json, statistics, sys, os, glob, subprocess
rows = [json.loads(l) for l in open(sys.argv[1])]
progs = ["Tarnwick", "thunar", "pcmanfm", "floor (empty)", "floor (table)"]
if any(r["program"] == "Tarnwick before" for r in rows):
    progs.insert(1, "Tarnwick before")
def med(p, key):
    vals = [r[key] for r in rows if r["program"] == p and not r.get("failed") and r.get(key, -1) >= 0]
    return statistics.median(vals) if vals else None
failed = [r["program"] for r in rows if r.get("failed")]
if failed:
    print("failed runs:", ", ".join(failed))
fmt = lambda v, unit: "—" if v is None else (f"{v:.0f} {unit}" if unit == "ms" else f"{v / 1024:.0f} MiB")
print(f"\nmedians of {max(len([r for r in rows if r['program'] == p]) for p in progs)} rounds")
print(f"{'':26}" + "".join(f"{p:>16}" for p in progs))
for label, key, unit in [("window mapped", "mappedMs", "ms"), ("first rows painted", "rowsMs", "ms"),
                         ("RSS at 3 s", "rssKiB", "KiB"), ("PSS at 3 s", "pssKiB", "KiB"),
                         ("RSS after scrolling", "scrolledRssKiB", "KiB"), ("PSS after scrolling", "scrolledPssKiB", "KiB")]:
    print(f"{label:26}" + "".join(f"{fmt(med(p, key), unit):>16}" for p in progs))

def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b
def show(label, value, goal=None):
    text = "—" if value is None else f"{value:.2f}"
    verdict = "" if goal is None or value is None else ("  goal ≤ %g: %s" % (goal, "met" if value <= goal else "NOT met"))
    print(f"ratio {label:52} {text}{verdict}")
print()
tw_rows, th_map = med("Tarnwick", "rowsMs"), med("thunar", "mappedMs")
show("Tarnwick first rows / thunar window mapped", ratio(tw_rows, th_map), 2.0)
show("Tarnwick first rows / pcmanfm window mapped", ratio(tw_rows, med("pcmanfm", "mappedMs")))
show("Tarnwick window mapped / thunar window mapped", ratio(med("Tarnwick", "mappedMs"), th_map))
# 523 MiB: the tree's resident memory with this folder shown before the
# web view was set up for a local page.
for key, label in [("rssKiB", "RSS at 3 s"), ("scrolledRssKiB", "RSS after scrolling")]:
    show(f"Tarnwick {label} / 523 MiB", ratio(med("Tarnwick", key), 523 * 1024), 0.6)
for key, label in [("pssKiB", "PSS at 3 s"), ("scrolledPssKiB", "PSS after scrolling")]:
    show(f"Tarnwick {label} / 523 MiB", ratio(med("Tarnwick", key), 523 * 1024), 0.6)
for p in ["thunar", "pcmanfm"]:
    show(f"Tarnwick PSS after scrolling / {p}'s", ratio(med("Tarnwick", "scrolledPssKiB"), med(p, "scrolledPssKiB")))
# The floor: what the window and its web view cost before any of the
# application, and the peers beside that same floor.
fl = "floor (table)"
show("Tarnwick first rows / floor's first rows", ratio(tw_rows, med(fl, "rowsMs")), 1.15)
show("Tarnwick PSS at 3 s / floor's", ratio(med("Tarnwick", "pssKiB"), med(fl, "pssKiB")), 1.15)
show("Tarnwick RSS at 3 s / 314 MiB", ratio(med("Tarnwick", "rssKiB"), 314 * 1024), 1.0)
if "Tarnwick before" in progs:
    show("Tarnwick before first rows / floor's first rows", ratio(med("Tarnwick before", "rowsMs"), med(fl, "rowsMs")))
    show("Tarnwick before PSS at 3 s / floor's", ratio(med("Tarnwick before", "pssKiB"), med(fl, "pssKiB")))
    show("Tarnwick before RSS at 3 s / 314 MiB", ratio(med("Tarnwick before", "rssKiB"), 314 * 1024))
    show("Tarnwick first rows / before", ratio(tw_rows, med("Tarnwick before", "rowsMs")))
    show("Tarnwick PSS at 3 s / before", ratio(med("Tarnwick", "pssKiB"), med("Tarnwick before", "pssKiB")))
show("floor first rows / thunar window mapped", ratio(med(fl, "rowsMs"), th_map))
show("floor first rows / pcmanfm window mapped", ratio(med(fl, "rowsMs"), med("pcmanfm", "mappedMs")))
for p in ["thunar", "pcmanfm"]:
    show(f"floor PSS at 3 s / {p}'s", ratio(med(fl, "pssKiB"), med(p, "pssKiB")))
show("floor (table) PSS at 3 s / floor (empty)'s", ratio(med(fl, "pssKiB"), med("floor (empty)", "pssKiB")))

# What the first paint loads: the page, its script and stylesheet, and the
# shared module and tokens, each Brotli-compressed as the build embeds them.
dist = sys.argv[2]
first = [f for f in glob.glob(os.path.join(dist, "assets", "*"))
         if os.path.basename(f).split("-")[0] in ("main", "tokens")] + [os.path.join(dist, "index.html")]
script = ("const z=require('zlib'),fs=require('fs');let t=0;for(const f of process.argv.slice(1))"
          "{const n=z.brotliCompressSync(fs.readFileSync(f),{params:{[z.constants.BROTLI_PARAM_QUALITY]:11}}).length;"
          "t+=n;console.log(n+' '+f.split('/').pop());}console.log(t+' total');")
out = subprocess.run(["node", "-e", script, *first], capture_output=True, text=True, check=True).stdout.split("\n")
print("\nfirst paint (Brotli):")
for line in out:
    if line:
        n, name = line.split(" ", 1)
        print(f"  {int(n) / 1000:7.1f} KB  {name}")
total = int(out[-2].split()[0]) / 1000
print(f"ratio first-paint bundles / 80 KB {'':35}{total / 80:.2f}  goal ≤ 1.0: {'met' if total <= 80 else 'NOT met'}")
PY
