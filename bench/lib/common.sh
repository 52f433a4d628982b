# Shared by the benchmark scripts (sourced): a free loopback port and a wait
# for a TLS server to answer. Only 127.0.0.1 is ever contacted.

# A port of 127.0.0.1 that nothing listens on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

# Waits (up to 30 s) until https://127.0.0.1:PORT/ answers.
wait_tls() {
  for _ in $(seq 1 300); do
    curl -sk --noproxy '*' -o /dev/null "https://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "le serveur du port $1 ne répond pas" >&2
  exit 1
}

# The server of a build folder ($bin), nginx and wrk; a message and exit 1
# when one is missing.
need_servers() {
  bin="$1/orvane-server"
  [ -x "$bin" ] || { echo "serveur introuvable : $bin (construire d'abord)" >&2; exit 1; }
  command -v nginx >/dev/null || { echo "nginx manquant (scripts/setup.sh)" >&2; exit 1; }
  command -v wrk >/dev/null || { echo "wrk manquant (scripts/setup.sh)" >&2; exit 1; }
}

# A scratch folder ($tmp), removed at exit after stopping the two servers
# whose pids the script puts in $ours_pid and $nginx_pid.
scratch() {
  tmp=$(mktemp -d)
  ours_pid=""
  nginx_pid=""
  trap stop_servers EXIT
}
stop_servers() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
