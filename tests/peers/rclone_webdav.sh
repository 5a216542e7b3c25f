#!/usr/bin/env bash
# A WebDAV server on loopback: rclone serving a folder to one login, read
# from an htpasswd file (never from the command line).
#   rclone_webdav.sh start STATE PORT ROOT USER   (password in $TW_PEER_PASSWORD)
# Folders are read afresh on every request, so tests see what they change
# on disk; $TW_PEER_DIR_CACHE_TIME sets another time (a benchmark's: rclone
# reads a large folder once per entry when it caches nothing).
#   rclone_webdav.sh stop STATE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cmd=$1 state=$2
mkdir -p "$state"
case $cmd in
  start)
    port=$3 root=$4 user=$5
    tw_port_free "$port"
    # MD5 (apr1) rather than bcrypt: every request is checked, and tests and
    # benchmarks make many.
    printf '%s' "$TW_PEER_PASSWORD" | htpasswd -c -i -m "$state/htpasswd" "$user" 2>/dev/null
    rclone serve webdav "$root" --addr "127.0.0.1:$port" --htpasswd "$state/htpasswd" --config /dev/null --dir-cache-time "${TW_PEER_DIR_CACHE_TIME:-0s}" \
      >"$state/rclone.log" 2>&1 &
    echo $! >"$state/pid"
    tw_wait_port "$port" "$(cat "$state/pid")"
    ;;
  stop) tw_stop "$state" ;;
  *) echo "usage: $0 start|stop STATE ..." >&2; exit 2 ;;
esac
