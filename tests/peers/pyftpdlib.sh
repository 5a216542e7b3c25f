#!/usr/bin/env bash
# An FTP server on loopback: Debian's pyftpdlib serving a folder to one login.
#   pyftpdlib.sh start STATE PORT ROOT USER [glob]   (password in $TW_PEER_PASSWORD; with "glob",
#                                                     LIST reads its argument as patterns, as pure-ftpd does)
#   pyftpdlib.sh stop STATE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cmd=$1 state=$2
mkdir -p "$state"
case $cmd in
  start)
    port=$3 root=$4 user=$5 mode=${6:-}
    tw_port_free "$port"
    # Debian's interpreter: the one that has pyftpdlib.
    /usr/bin/python3 "$(dirname "$0")/pyftpdlib_server.py" 127.0.0.1 "$port" "$root" "$user" $mode \
      >"$state/pyftpdlib.log" 2>&1 &
    echo $! >"$state/pid"
    tw_wait_port "$port" "$(cat "$state/pid")"
    ;;
  stop) tw_stop "$state" KILL ;;
  *) echo "usage: $0 start|stop STATE ..." >&2; exit 2 ;;
esac
