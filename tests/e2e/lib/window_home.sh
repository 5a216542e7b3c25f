# A fresh home for one run of the real window: HOME and the XDG folders
# inside DIR, the state folder made and the runtime folder private.
#   source window_home.sh; window_home DIR
window_home() {
  export HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_STATE_HOME=$1/.local/state
  export XDG_CONFIG_HOME=$1/.config XDG_CACHE_HOME=$1/.cache XDG_RUNTIME_DIR=$1/run
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/com.tarnwick.app" && chmod 700 "$XDG_RUNTIME_DIR"
}
