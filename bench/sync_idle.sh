#!/usr/bin/env bash
# Idle "api/sync" polls over TLS keep-alive with wrk (64 connections), against
# nginx answering a JSON reply of the same size over TLS with the same
# certificate. Both listen on 127.0.0.1 only.
#
#   bench/sync_idle.sh [build-folder]   (default build-bench; built if needed)
#   DURATION=20 THREADS=4 CONNS=64 bench/sync_idle.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:-build-bench}
duration=${DURATION:-15}
threads=${THREADS:-4}
conns=${CONNS:-64}

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DOV_BENCH=ON -DOV_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$dir" -j"${JOBS:-6}" --target orvane-server gen_school >/dev/null

work=$(mktemp -d)
srv_pid="" ngx_started=""
cleanup() {
  [ -n "$srv_pid" ] && kill "$srv_pid" 2>/dev/null && wait "$srv_pid" 2>/dev/null || true
  [ -n "$ngx_started" ] && nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/home" "$work/nginx/logs"
chmod 700 "$work/data"

. bench/lib/common.sh
port=$(free_port)
nport=$(free_port)

# A realistic document in the store, so that the server runs with its real load.
"$dir/bench/gen_school" "$work/data/nouveau.json" 20 >/dev/null

DATA_DIR="$work/data" HOME="$work/home" LOCAL_CIDRS=127.0.0.0/8 "$dir/orvane-server" --port="$port" \
  >"$work/out.txt" 2>&1 &
srv_pid=$!
for _ in $(seq 1 300); do
  curl -sk -o /dev/null "https://127.0.0.1:$port/" && break
  sleep 0.1
done
key=$(grep -E '^ {10}[A-Z0-9-]{8,}' "$work/out.txt" | head -1 | tr -d ' ')
cookie=$(curl -sk -D - -o /dev/null -H 'Content-Type: application/json' \
  --data "{\"cle\":\"$key\"}" "https://127.0.0.1:$port/nouveau/api/session" |
  tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \(ov_net=[^;]*\).*/\1/p' | head -1)
[ -n "$cookie" ] || { echo "pas de session (clé '$key')"; cat "$work/out.txt"; exit 1; }
rev=$(curl -sk -H "Cookie: $cookie" "https://127.0.0.1:$port/nouveau/api/state" | tail -c 40 | sed -n 's/.*"rev":\([0-9]*\)}$/\1/p')
body="{\"cid\":\"poste-bench\",\"since\":$rev,\"user\":\"Banc essai\"}"
reply=$(curl -sk -H "Cookie: $cookie" -H 'Content-Type: application/json' --data "$body" \
  "https://127.0.0.1:$port/nouveau/api/sync")
echo "réponse du serveur (${#reply} octets) : $reply"

# nginx with the server's own certificate and a reply of the same bytes.
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nport ssl;
    ssl_certificate $work/data/certificat.pem;
    ssl_certificate_key $work/data/certificat_cle.pem;
    location / {
      default_type "application/json; charset=utf-8";
      add_header Cache-Control no-store;
      return 200 '$reply
';
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
ngx_started=1
sleep 0.5

run() {
  OV_COOKIE="$2" OV_BODY="$body" wrk -t"$threads" -c"$conns" -d"${duration}s" --latency \
    -s "$root/bench/wrk/sync.lua" "$1"
}
echo "== orvane-server  api/sync au repos, $conns connexions TLS keep-alive, ${duration} s"
ours=$(run "https://127.0.0.1:$port/nouveau/api/sync" "$cookie")
echo "$ours"
echo "== nginx  réponse JSON de même taille, $conns connexions TLS keep-alive, ${duration} s"
theirs=$(run "https://127.0.0.1:$nport/" "")
echo "$theirs"
a=$(echo "$ours" | sed -n 's/^Requests\/sec: *//p')
b=$(echo "$theirs" | sed -n 's/^Requests\/sec: *//p')
awk -v a="$a" -v b="$b" 'BEGIN { printf "rapport orvane/nginx (requêtes/s) : %.2f\n", a / b }'
