#!/usr/bin/env bash
# Requests per second on the chooser page over TLS with keep-alive (wrk, 64
# connections), our server side by side with nginx serving the same bytes
# with the same certificate, on loopback. Prints both figures and the ratio.
#
#   bench/http_chooser.sh [build folder] [seconds per run] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
secs=${2:-8}
rounds=${3:-2}
. bench/lib/common.sh
need_servers "$build"
scratch

p_ours=$(free_port)
p_nginx=$(free_port)
mkdir -p "$tmp/home" "$tmp/www" "$tmp/nginx/logs"
DATA_DIR="$tmp/data" HOME="$tmp/home" "$bin" --port="$p_ours" >"$tmp/ours.out" 2>&1 </dev/null &
ours_pid=$!
wait_tls "$p_ours"
curl -sk --noproxy '*' -o "$tmp/www/index.html" "https://127.0.0.1:$p_ours/"
# nginx workers may run as another user: the page must be readable to them.
chmod 755 "$tmp" "$tmp/www"; chmod 644 "$tmp/www/index.html"

# nginx worker processes: half the processors, 2 to 4 (NGINX_WORKERS overrides).
cpus=$(nproc)
workers=$(( cpus / 2 )); [ "$workers" -lt 2 ] && workers=2; [ "$workers" -gt 4 ] && workers=4
workers=${NGINX_WORKERS:-$workers}
cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes $workers;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  keepalive_timeout 90s;
  server {
    listen 127.0.0.1:$p_nginx ssl;
    ssl_certificate $tmp/data/certificat.pem;
    ssl_certificate_key $tmp/data/certificat_cle.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $tmp/www;
    location = / {
      default_type "text/html; charset=utf-8";
      try_files /index.html =404;
    }
  }
}
CONF
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
wait_tls "$p_nginx"
cmp -s "$tmp/www/index.html" <(curl -sk --noproxy '*' "https://127.0.0.1:$p_nginx/") ||
  { echo "nginx ne sert pas les mêmes octets" >&2; exit 1; }

rps() {
  wrk -t4 -c64 -d"${secs}s" "https://127.0.0.1:$1/" | awk '/^Requests\/sec:/ {print $2}'
}
sum_ours=0; sum_nginx=0
for r in $(seq 1 "$rounds"); do
  o=$(rps "$p_ours"); n=$(rps "$p_nginx")
  echo "tour $r : orvane $o req/s, nginx $n req/s"
  sum_ours=$(awk -v a="$sum_ours" -v b="$o" 'BEGIN{print a+b}')
  sum_nginx=$(awk -v a="$sum_nginx" -v b="$n" 'BEGIN{print a+b}')
done
awk -v o="$sum_ours" -v n="$sum_nginx" -v r="$rounds" -v w="$workers" 'BEGIN {
  printf "orvane : %.0f req/s\nnginx  : %.0f req/s (%d processus)\nrapport orvane/nginx : %.2f\n", o/r, n/r, w, o/n }'
