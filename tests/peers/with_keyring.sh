#!/usr/bin/env bash
# Runs a command inside a D-Bus session of its own with an unlocked
# gnome-keyring (secrets only), in fresh HOME and XDG folders, so tests use
# the real credential store and never the user's.
#   with_keyring.sh COMMAND [ARGS...]
set -euo pipefail
dir=$(mktemp -d "${TW_TEST_TMP:-/var/tmp}/keyring-XXXXXX")
mkdir -p "$dir/home" "$dir/data" "$dir/run"
chmod 700 "$dir/run"
trap 'rm -rf "$dir"' EXIT
export HOME=$dir/home XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/run
unset DBUS_SESSION_BUS_ADDRESS
# The keyring's own unlock password: random, never on a command line.
TW_KEYRING_UNLOCK=$(head -c 18 /dev/urandom | base64)
export TW_KEYRING_UNLOCK
dbus-run-session -- bash -c '
  set -euo pipefail
  printf "%s" "$TW_KEYRING_UNLOCK" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  unset TW_KEYRING_UNLOCK
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      exec "$@"
    fi
    sleep 0.1
  done
  echo "with_keyring: the secret service did not start" >&2
  exit 1' with-keyring "$@"
