#!/usr/bin/env bash
# Apache with mod_dav on loopback, serving ROOT at "/" to one login (an
# htpasswd file). Needs root: the workers run as www-data, which is given
# ROOT and the lock database.
#   apache_dav.sh start STATE PORT ROOT USER   (password in $TW_PEER_PASSWORD)
#   apache_dav.sh stop STATE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cmd=$1 state=$2
mkdir -p "$state"
case $cmd in
  start)
    port=$3 root=$4 user=$5
    [[ $(id -u) -eq 0 ]] || { echo "apache_dav.sh needs root" >&2; exit 1; }
    tw_port_free "$port"
    printf '%s' "$TW_PEER_PASSWORD" | htpasswd -c -i -m "$state/htpasswd" "$user" 2>/dev/null
    mkdir -p "$state/run" "$state/lock"
    chown www-data: "$state/lock" "$root"
    chmod 644 "$state/htpasswd"
    mods=/usr/lib/apache2/modules
    cat >"$state/apache.conf" <<CONF
ServerRoot "$state"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile "$state/run/apache.pid"
DefaultRuntimeDir "$state/run"
ErrorLog "$state/error.log"
LogLevel warn
User www-data
Group www-data
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authz_user_module $mods/mod_authz_user.so
LoadModule authn_core_module $mods/mod_authn_core.so
LoadModule authn_file_module $mods/mod_authn_file.so
LoadModule auth_basic_module $mods/mod_auth_basic.so
LoadModule dav_module $mods/mod_dav.so
LoadModule dav_fs_module $mods/mod_dav_fs.so
DocumentRoot "$root"
DavLockDB "$state/lock/davlock"
KeepAlive On
MaxKeepAliveRequests 0
<Directory "$root">
  Dav On
  AuthType Basic
  AuthName "tarnwick test"
  AuthUserFile "$state/htpasswd"
  Require valid-user
</Directory>
CONF
    /usr/sbin/apache2 -f "$state/apache.conf" -DFOREGROUND >"$state/stderr.log" 2>&1 &
    echo $! >"$state/pid"
    tw_wait_port "$port" "$(cat "$state/pid")"
    ;;
  stop) tw_stop "$state" ;;
  *) echo "usage: $0 start|stop STATE ..." >&2; exit 2 ;;
esac
