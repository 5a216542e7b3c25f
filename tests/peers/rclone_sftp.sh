#!/usr/bin/env bash
# An SFTP server on loopback: rclone serving a folder with one password login.
#   rclone_sftp.sh start STATE PORT ROOT USER HOSTKEY   (password in $TW_PEER_PASSWORD; public keys
#                                                        in the file $TW_PEER_AUTHORIZED_KEYS may log in too)
#   rclone_sftp.sh stop STATE
# HOSTKEY is made when missing; a restart with another key is a changed host key.
# Folders are read anew on every request, so files the tests make beside the
# server are seen at once.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cmd=$1 state=$2
mkdir -p "$state"
case $cmd in
  start)
    port=$3 root=$4 user=$5 key=$6
    tw_port_free "$port"
    tw_host_key "$key"
    # The password reaches rclone through its environment, not its arguments.
    keys=()
    [[ -z ${TW_PEER_AUTHORIZED_KEYS:-} ]] || keys=(--authorized-keys "$TW_PEER_AUTHORIZED_KEYS")
    RCLONE_PASS=$TW_PEER_PASSWORD RCLONE_USER=$user \
      rclone serve sftp "$root" --addr "127.0.0.1:$port" --key "$key" --config /dev/null --dir-cache-time 0s \
      "${keys[@]}" >"$state/rclone.log" 2>&1 &
    echo $! >"$state/pid"
    tw_wait_port "$port" "$(cat "$state/pid")"
    ;;
  # A test server holds nothing worth a graceful end (which takes rclone a second).
  stop) tw_stop "$state" KILL ;;
  *) echo "usage: $0 start|stop STATE ..." >&2; exit 2 ;;
esac
