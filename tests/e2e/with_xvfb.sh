#!/usr/bin/env bash
# Runs a command under its own Xvfb. The server picks a free display itself
# (-displayfd), so tests running side by side never share one.
#   with_xvfb.sh COMMAND [ARGS...]
set -euo pipefail
dir=$(mktemp -d "${TW_TEST_TMP:-/var/tmp}/xvfb-XXXXXX")
mkfifo "$dir/fd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/fd" >"$dir/log" 2>&1 &
server=$!
cleanup() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
read -r -t 30 display <"$dir/fd" || { echo "Xvfb did not start" >&2; cat "$dir/log" >&2; exit 1; }
export DISPLAY=:$display
"$@"
