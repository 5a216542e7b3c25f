# Shared by the peer scripts: port checks, waiting, stopping by saved pid.

# Fails when something already listens on 127.0.0.1:PORT.
tw_port_free() {
  if ss -ltnH "sport = :$1" | grep -q .; then
    echo "port $1 is taken" >&2
    return 1
  fi
}

# Waits until 127.0.0.1:PORT accepts connections while PID runs (60 s at
# most: a server starting beside a full suite on a busy machine can take tens).
tw_wait_port() {
  local port=$1 pid=$2
  for _ in $(seq 1200); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "server exited before listening on $port" >&2
      return 1
    fi
    if ss -ltnH "sport = :$port" | grep -q .; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on $port" >&2
  return 1
}

# Stops the process whose pid STATE/pid holds (with SIGNAL, TERM unless
# given), then forgets it.
tw_stop() {
  local state=$1 signal=${2:-TERM}
  [[ -f $state/pid ]] || return 0
  local pid
  pid=$(cat "$state/pid")
  kill -s "$signal" "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    # Gone, or ended and waiting for whoever adopted it to reap it. A killed
    # process's first thread can be a zombie while others still exit holding
    # its sockets, so a zombie counts only once it is the last thread.
    local st
    st=$(ps -o stat=,nlwp= -p "$pid" 2>/dev/null || true)
    [[ -z $st || $st =~ ^Z[^[:space:]]*[[:space:]]+1$ ]] && break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$state/pid"
}

# A host key of its own kind in STATE (made once).
tw_host_key() {
  local key=$1 type=${2:-ed25519}
  [[ -f $key ]] || ssh-keygen -q -t "$type" -N '' -C tarnwick-test -f "$key"
}
