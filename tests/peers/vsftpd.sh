#!/usr/bin/env bash
# vsftpd on loopback for the dedicated test user TW_VSFTPD_USER (made when
# missing and removed again at stop), its password set from
# $TW_PEER_PASSWORD, its home ROOT. Each run of the suites names a user of
# its own, so runs side by side never change each other's password.
#   vsftpd.sh start STATE PORT ROOT
#   vsftpd.sh stop STATE
# Needs root (a server that switches users). Logins go through a PAM
# service of our own that checks the password alone.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
user=${TW_VSFTPD_USER:-tw-ftp-test}
service=tw-ftp-test
cmd=$1 state=$2
mkdir -p "$state"
case $cmd in
  start)
    port=$3 root=$4
    [[ $(id -u) -eq 0 ]] || { echo "vsftpd.sh needs root" >&2; exit 1; }
    tw_port_free "$port"
    # vsftpd enters the home folder before ROOT: "/" always exists.
    if ! id "$user" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir / --shell /usr/sbin/nologin "$user"
      echo "$user" >"$state/made-user"
    fi
    printf '%s:%s\n' "$user" "$TW_PEER_PASSWORD" | chpasswd -c SHA512 -s 1000  # cheap to check: tests log in often
    printf 'auth required pam_unix.so nodelay\naccount required pam_unix.so\n' >"/etc/pam.d/$service"
    mkdir -p "$state/empty"
    chmod 755 "$state/empty"
    chown "$user:" "$root"
    # vsftpd quietly stays in "/" when the user cannot enter ROOT.
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups test -x "$root" -a -w "$root" ||
      { echo "vsftpd.sh: $user cannot enter $root" >&2; exit 1; }
    cat >"$state/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$root
# The login is shut inside ROOT: "/" is ROOT, as for the other servers.
chroot_local_user=YES
allow_writeable_chroot=YES
pam_service_name=$service
userlist_enable=NO
secure_chroot_dir=$state/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
connect_from_port_20=NO
xferlog_enable=NO
vsftpd_log_file=$state/vsftpd.log
max_clients=0
max_per_ip=0
ftpd_banner=tarnwick test server
delay_failed_login=0
CONF
    /usr/sbin/vsftpd "$state/vsftpd.conf" >"$state/stderr.log" 2>&1 &
    echo $! >"$state/pid"
    tw_wait_port "$port" "$(cat "$state/pid")"
    ;;
  stop)
    # Each session runs in a session of its own that the listener forked:
    # ended first, so that stopping cuts every connection.
    if [[ -f $state/pid ]]; then
      for child in $(ps -o pid= --ppid "$(cat "$state/pid")" 2>/dev/null); do
        kill -TERM -- "-$child" 2>/dev/null || kill -TERM "$child" 2>/dev/null || true
      done
    fi
    tw_stop "$state"
    if [[ -f $state/made-user ]]; then
      userdel "$(cat "$state/made-user")" 2>/dev/null || true
      rm -f "$state/made-user"
    fi
    ;;
  *) echo "usage: $0 start|stop STATE ..." >&2; exit 2 ;;
esac
