#!/usr/bin/env bash
# OpenSSH's sshd on loopback, serving SFTP only, for two logins: the
# dedicated test user TW_SSHD_USER (made when missing) by password, and it or
# root by any public key in STATE/authorized_keys.
#   sshd.sh start STATE PORT HOSTKEY   (test user's password in $TW_PEER_PASSWORD, optional;
#                                      lines in $TW_SSHD_EXTRA end the configuration, Match blocks say)
#   sshd.sh stop STATE
# Needs root (a server that switches users). STATE/sshd.log holds the
# server's log at level VERBOSE: every authentication attempt is there.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
user=${TW_SSHD_USER:-tw-sftp-test}
cmd=$1 state=$2
mkdir -p "$state"
case $cmd in
  start)
    port=$3 key=$4
    [[ $(id -u) -eq 0 ]] || { echo "sshd.sh needs root" >&2; exit 1; }
    tw_port_free "$port"
    tw_host_key "$key"
    if ! id "$user" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    fi
    if [[ -n ${TW_PEER_PASSWORD:-} ]]; then
      printf '%s:%s\n' "$user" "$TW_PEER_PASSWORD" | chpasswd
    fi
    touch "$state/authorized_keys"
    chmod 600 "$state/authorized_keys"
    cat >"$state/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $key
PidFile $state/sshd.pid
# Read by root, so the test user needs no way into the state folder.
AuthorizedKeysFile none
AuthorizedKeysCommand /usr/bin/cat $state/authorized_keys
AuthorizedKeysCommandUser root
StrictModes no
PasswordAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
AllowUsers $user root
LogLevel VERBOSE
MaxStartups 100
MaxSessions 100
Subsystem sftp internal-sftp
ForceCommand internal-sftp
${TW_SSHD_EXTRA:-}
CONF
    mkdir -p /run/sshd
    /usr/sbin/sshd -D -f "$state/sshd_config" -E "$state/sshd.log" &
    echo $! >"$state/pid"
    tw_wait_port "$port" "$(cat "$state/pid")"
    ;;
  stop) tw_stop "$state" ;;
  *) echo "usage: $0 start|stop STATE ..." >&2; exit 2 ;;
esac
