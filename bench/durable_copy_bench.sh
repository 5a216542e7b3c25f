#!/usr/bin/env bash
# Durable copies beside the tools a user would reach for, interleaved round
# by round on one volume, medians of TW_BENCH_ROUNDS rounds (7):
#   - a tree of 10,000 small files: console `copy` beside `cp -r` and
#     `cp -r` followed by `sync -f` on the destination (the same durability);
#   - the same tree synchronised into an empty folder: console
#     `sync --direction ltr` beside `rsync -a` and `rsync -a` + `sync -f`;
#   - one 512 MiB file: console `copy` beside `cp` and `cp` + `sync -f`;
#   - trees of 1,000, 10,000 and 100,000 files: the cost per file of the
#     console `copy` beside `cp -r` + `sync -f` (linear: the same per file).
# Each destination is removed and the disk flushed before each run, outside
# the time; the sources stay in the page cache. The cases run in a new
# (seeded) order each round. Prints the load before and
# after, the medians and the ratios.
#   TW_CLI=build/cli/tarnwick bench/durable_copy_bench.sh
# Or `cmake --build build --target durable_copy_bench`. TW_BENCH_TMP (the
# fixtures' folder), TW_BENCH_ROUNDS, TW_BENCH_CPUS (a CPU list for taskset).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${TW_CLI:?TW_CLI: the console program}
rounds=${TW_BENCH_ROUNDS:-7}
tmp=${TW_BENCH_TMP:-$here/build/bench-tmp}/durable
pin=()
[[ -n ${TW_BENCH_CPUS:-} ]] && pin=(taskset -c "$TW_BENCH_CPUS")
mkdir -p "$tmp"

# A tree of $2 files of 512 B to 4 KiB in folders of 100, built once.
tree() {
  local dir=$tmp/tree$1 n=$1
  if [[ ! -e $dir.done ]]; then
    rm -rf "$dir"
    python3 - "$dir" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = f"{root}/dir{i // 100}"
    if i % 100 == 0:
        os.makedirs(d)
    with open(f"{d}/file{i % 100}.txt", "wb") as f:
        f.write(bytes([97 + i % 26]) * (512 + (i * 101) % 3584))
PY
    touch "$dir.done"
  fi
  echo "$dir"
}

big=$tmp/big512.bin
if [[ $(stat -c %s "$big" 2>/dev/null || echo 0) -ne $((512 << 20)) ]]; then
  head -c $((512 << 20)) /dev/urandom >"$big"
fi
t1k=$(tree 1000)
t10k=$(tree 10000)
t100k=$(tree 100000)
# Warm the page cache with the sources.
cat "$big" >/dev/null
find "$t1k" "$t10k" "$t100k" -type f -exec cat {} + >/dev/null

declare -A times
# run NAME COMMAND...: one timed run into a fresh, flushed $tmp/dst.
run() {
  local name=$1
  shift
  rm -rf "$tmp/dst"
  mkdir -p "$tmp/dst"
  sync
  local start=$EPOCHREALTIME
  "${pin[@]}" "$@" >/dev/null
  local end=$EPOCHREALTIME
  times[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') "
}

median() {
  tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The cases of a round, run in a new order each round: a run pays for what
# the one before it left (ext4 without a journal skips inodes freed in the
# last minute, and the run before freed a whole tree).
case_copy10k() { run copy10k "$cli" copy "$t10k" "$tmp/dst"; }
case_cp10k() { run cp10k cp -r "$t10k" "$tmp/dst"; }
case_cpsync10k() { run cpsync10k sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$t10k" "$tmp/dst"; }
case_sync10k() { run sync10k "$cli" sync "$t10k" "$tmp/dst" --direction ltr; }
case_rsync10k() { run rsync10k rsync -a "$t10k/" "$tmp/dst/"; }
case_rsyncsync10k() { run rsyncsync10k sh -c 'rsync -a "$1/" "$2/" && sync -f "$2"' sh "$t10k" "$tmp/dst"; }
case_copybig() { run copybig "$cli" copy "$big" "$tmp/dst"; }
case_cpbig() { run cpbig cp "$big" "$tmp/dst"; }
case_cpsyncbig() { run cpsyncbig sh -c 'cp "$1" "$2" && sync -f "$2"' sh "$big" "$tmp/dst"; }
case_copy1k() { run copy1k "$cli" copy "$t1k" "$tmp/dst"; }
case_cpsync1k() { run cpsync1k sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$t1k" "$tmp/dst"; }
case_copy100k() { run copy100k "$cli" copy "$t100k" "$tmp/dst"; }
case_cpsync100k() { run cpsync100k sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$t100k" "$tmp/dst"; }

echo "load before: $(uptime)"
for ((r = 1; r <= rounds; ++r)); do
  cases=(copy10k cp10k cpsync10k sync10k rsync10k rsyncsync10k copybig cpbig cpsyncbig copy1k cpsync1k)
  ((r <= (rounds + 1) / 2)) && cases+=(copy100k cpsync100k)
  for c in $(printf '%s\n' "${cases[@]}" | shuf --random-source=<(yes "$r")); do "case_$c"; done
done
rm -rf "$tmp/dst"
echo "load after:  $(uptime)"

ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
per_file() { awk -v a="$(median "$1")" -v n="$2" 'BEGIN { printf "%.1f", a / n * 1e6 }'; }
printf '\nmedians of %d rounds (100,000 files: %d), seconds\n' "$rounds" $(((rounds + 1) / 2))
for k in copy10k cp10k cpsync10k sync10k rsync10k rsyncsync10k copybig cpbig cpsyncbig copy1k cpsync1k copy100k cpsync100k; do
  printf '  %-13s %s\n' "$k" "$(median "$k")"
done
cat <<TXT

10,000 files, console copy / cp -r + sync -f:       $(ratio copy10k cpsync10k)  (goal <= 1.25)
10,000 files, console copy / cp -r:                 $(ratio copy10k cp10k)  (goal <= 2.5)
sync into an empty folder / rsync -a + sync -f:     $(ratio sync10k rsyncsync10k)  (goal <= 1.25)
sync into an empty folder / rsync -a:               $(ratio sync10k rsync10k)  (goal <= 2.5)
512 MiB file, console copy / cp + sync -f:          $(ratio copybig cpsyncbig)  (goal <= 1.15)
512 MiB file, console copy / cp:                    $(ratio copybig cpbig)
per file, console copy: 1,000 $(per_file copy1k 1000) us, 10,000 $(per_file copy10k 10000) us, 100,000 $(per_file copy100k 100000) us
per file, cp -r + sync -f: 1,000 $(per_file cpsync1k 1000) us, 10,000 $(per_file cpsync10k 10000) us, 100,000 $(per_file cpsync100k 100000) us
100,000 files / 1,000 files, per file, console copy: $(awk -v a="$(per_file copy100k 100000)" -v b="$(per_file copy1k 1000)" 'BEGIN { printf "%.2f", a / b }')  (linear: about 1 or less)
TXT
