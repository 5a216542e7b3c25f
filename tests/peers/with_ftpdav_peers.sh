#!/usr/bin/env bash
# Runs a command with FTP and WebDAV servers on loopback, inside a keyring
# session (with_keyring.sh), and stops every server by its pid afterwards:
# pyftpdlib and rclone always, vsftpd and Apache with mod_dav when root
# (both switch users). One login for all, with a random password.
#   with_ftpdav_peers.sh COMMAND [ARGS...]
# TW_PEER_KINDS chooses the servers: "ftp", "dav" or both (the default).
# The command finds each server in its environment:
#   TW_PEER_USER, TW_PEER_PASSWORD       the login (vsftpd: TW_VSFTPD_USER)
#   TW_<NAME>_PORT, TW_<NAME>_ROOT, TW_<NAME>_STATE for NAME in
#   PYFTPDLIB, PYFTPDLIB_GLOB (LIST's argument read as patterns), VSFTPD,
#   RCLONE_DAV, APACHE_DAV (absent when not started)
#   TW_PEERS_DIR                          this folder, for restarts
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

base=$(mktemp -d /var/tmp/tw-ftpdav-XXXXXX)
# The servers that switch users must pass through it.
chmod 755 "$base"
stops=()
cleanup() {
  local rc=$?
  for ((i = ${#stops[@]} - 1; i >= 0; i--)); do eval "${stops[i]}" >/dev/null 2>&1 || true; done
  rm -rf "$base"
  exit $rc
}
trap cleanup EXIT

TW_PEER_USER=tester
TW_PEER_PASSWORD=$(head -c 15 /dev/urandom | base64 | tr -d '/+=')
export TW_PEER_USER TW_PEER_PASSWORD TW_PEERS_DIR=$here
# vsftpd's login is a system user of this run's own.
export TW_VSFTPD_USER=${TW_VSFTPD_USER:-tw-ftp-$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')}

free_port() {
  /usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'
}

# start NAME SCRIPT [ARGS...]: starts the server on a free port (a few
# tries), its root folder made first; exports its settings.
start() {
  local name=$1 script=$2
  shift 2
  local state=$base/$name/state root=$base/$name/root port
  mkdir -p "$state" "$root"
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    if bash "$here/$script" start "$state" "$port" "$root" "$@" >"$state/start.log" 2>&1; then
      stops+=("bash '$here/$script' stop '$state'")
      export "TW_${name}_PORT=$port" "TW_${name}_ROOT=$root" "TW_${name}_STATE=$state"
      return 0
    fi
    bash "$here/$script" stop "$state" >/dev/null 2>&1 || true
  done
  echo "with_ftpdav_peers: $name did not start:" >&2
  cat "$state/start.log" >&2
  return 1
}

kinds=" ${TW_PEER_KINDS:-ftp dav} "
root=$([[ $(id -u) -eq 0 ]] && echo yes || true)
if [[ $kinds == *" ftp "* ]]; then
  start PYFTPDLIB pyftpdlib.sh "$TW_PEER_USER"
  start PYFTPDLIB_GLOB pyftpdlib.sh "$TW_PEER_USER" glob
  # vsftpd logs in a system user of its own: one suite at a time uses it.
  [[ -z $root ]] || start VSFTPD vsftpd.sh
fi
if [[ $kinds == *" dav "* ]]; then
  start RCLONE_DAV rclone_webdav.sh "$TW_PEER_USER"
  [[ -z $root ]] || start APACHE_DAV apache_dav.sh "$TW_PEER_USER"
fi

bash "$here/with_keyring.sh" "$@"
