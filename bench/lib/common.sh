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
